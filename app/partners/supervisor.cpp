// The run of orbweave-partners, from the server check to the last process.
#include "app/partners/supervisor.h"

#include "app/partners/game_folder.h"
#include "app/partners/partner.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace partners {

namespace fs = std::filesystem;

namespace {

    // How often the supervisor looks at the partners, in ms.
    constexpr int WATCH_PERIOD_MS = 250;
    // How long the server check waits for a connection, in ms.
    constexpr int SERVER_CHECK_MS = 3000;
    // A partner's agent that ends by itself is started again this often at
    // most without joining in between; past that the run fails (its log
    // says why).
    constexpr int AGENT_RESTARTS_MAX = 3;
    // How long an agent may take to end after SIGTERM, in ms.
    constexpr int AGENT_STOP_GRACE_MS = 8000;
    // A partner not in the lobby this long after its start is reported once.
    constexpr int JOIN_WARNING_MS = 60000;
    // A partner's agent joins within this long of its start, in ms; past it,
    // the server is looked at.
    constexpr int JOIN_GRACE_MS = 5000;
    // How often the server is looked at while a partner is out of the
    // lobby, in ms.
    constexpr int SERVER_RECHECK_MS = 1000;
    // A partner out of the lobby this long while the server is there is
    // started again, in ms: longer than a server takes to end after it
    // signed everyone out.
    constexpr int REJOIN_AFTER_MS = 15000;

    using Clock = std::chrono::steady_clock;
    using Say = std::function<void(const std::string&)>;

    struct Seat {
        std::unique_ptr<Partner> partner;
        std::thread person;
        bool announced = false;
        int restarts = 0;
        Clock::time_point started;
        // Since when the partner has been out of the lobby (its agent runs).
        Clock::time_point outSince;
        bool out = false;
        bool warned = false;
    };

    bool StartAgain(Seat& seat, const Say& err)
    {
        std::string why;
        seat.announced = false;
        seat.out = false;
        if (++seat.restarts > AGENT_RESTARTS_MAX || !seat.partner->StartAgent(why)) {
            err("orbweave-partners: the agent of " + seat.partner->Name() + " keeps ending (see "
                + seat.partner->Folder() + "/agent.log)");
            return false;
        }
        seat.started = Clock::now();
        return true;
    }

    // One look at a partner: announces it when it joins, notes when it is
    // out of the lobby, starts its agent again when that ended or stays out.
    // False when the run cannot go on.
    bool Watch(Seat& seat, bool& someoneOut, const Say& err, const Say& out)
    {
        Partner& partner = *seat.partner;
        if (!partner.AgentRunning())
            return StartAgain(seat, err);
        Clock::time_point now = Clock::now();
        if (partner.InLobby()) {
            seat.out = false;
            if (!seat.announced)
                out("partner " + partner.Name() + " is in the lobby");
            seat.announced = true;
            seat.restarts = 0; // only ends without a join in between count

            return true;
        }
        if (seat.announced || (!seat.out && now - seat.started > std::chrono::milliseconds(JOIN_GRACE_MS))) {
            // Its session ended (the server went away or dropped it), or it
            // takes long to join.
            seat.announced = false;
            seat.out = true;
            seat.outSince = now;
        }
        if (!seat.out)
            return true;
        someoneOut = true;
        if (now - seat.outSince > std::chrono::milliseconds(REJOIN_AFTER_MS)) {
            // The server stays (the checks found it): a person would sign in
            // again. Its end is seen on the next look.
            seat.outSince = now;
            partner.SignalAgent();
        }
        if (!seat.warned && now - seat.started > std::chrono::milliseconds(JOIN_WARNING_MS)) {
            seat.warned = true;
            err("orbweave-partners: " + partner.Name() + " has not joined the lobby yet (see "
                + partner.Folder() + "/OW_Debug.txt)");
        }
        return true;
    }

    std::string ProgramFolder()
    {
        std::error_code ec;
        fs::path self = fs::read_symlink("/proc/self/exe", ec);
        return ec ? std::string(".") : self.parent_path().string();
    }

    // Removes the named objects of namespace `ns`: they outlive the processes.
    void RemoveNamespaceObjects(const std::string& ns)
    {
        DIR* dir = ::opendir("/dev/shm");
        if (!dir)
            return;
        std::vector<std::string> names;
        std::string prefix = ns + ".";
        while (struct dirent* entry = ::readdir(dir))
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
                names.push_back(std::string("/") + entry->d_name);
        ::closedir(dir);
        for (const std::string& name : names)
            ::shm_unlink(name.c_str());
    }

    // The partners' folder belongs to one run at a time: two runs would start
    // two agents on each game folder and automation socket.
    class RootLock {
    public:
        ~RootLock()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        bool Take(const std::string& root, std::string& why)
        {
            std::error_code ec;
            fs::create_directories(root, ec);
            std::string path = root + "/partners.lock";
            m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (m_fd < 0) {
                why = "cannot use " + root + ": " + std::strerror(errno);
                return false;
            }
            if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
                why = root + " is in use by another orbweave-partners";
                return false;
            }
            return true;
        }

    private:
        int m_fd = -1;
    };

    std::string Describe(const Options& options)
    {
        return options.server + ":" + std::to_string(options.port);
    }

} // namespace

bool ServerAnswers(const std::string& host, uint16_t port, int ms, std::string& why)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        why = std::string("cannot resolve the name: ") + ::gai_strerror(rc);
        return false;
    }
    why = "no address";
    bool answered = false;
    for (addrinfo* a = found; a && !answered; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            answered = true;
        } else if (errno == EINPROGRESS) {
            pollfd p { fd, POLLOUT, 0 };
            int error = 0;
            socklen_t length = sizeof error;
            if (::poll(&p, 1, ms) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                && error == 0)
                answered = true;
            else
                why = error != 0 ? std::strerror(error) : "no answer within " + std::to_string(ms) + " ms";
        } else {
            why = std::strerror(errno);
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return answered;
}

int RunPartners(const Options& options, const std::atomic<bool>& stop,
    const std::function<void(const std::string&)>& out, const std::function<void(const std::string&)>& err)
{
    std::string why;
    if (!ServerAnswers(options.server, options.port, SERVER_CHECK_MS, why)) {
        err("orbweave-partners: no lobby server at " + Describe(options) + " (" + why + ")");
        return EXIT_PARTNERS_FAILED;
    }
    const std::string bin = options.binDir.empty() ? ProgramFolder() : options.binDir;
    const std::string data = options.dataDir.empty() ? std::string(OW_PARTNERS_DATA_DIR) : options.dataDir;
    for (const char* program : { "orbweave", "orbweave-gamesim" }) {
        if (::access((bin + "/" + program).c_str(), X_OK) != 0) {
            err("orbweave-partners: " + bin + "/" + program + " is missing (see --bin)");
            return EXIT_PARTNERS_FAILED;
        }
    }
    uint64_t seed = options.seeded
        ? options.seed
        : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    std::string theme = bin + "/orbweave-theme";
    if (::access(theme.c_str(), X_OK) != 0)
        theme.clear();
    RootLock lock;
    if (!lock.Take(options.root, why)) {
        err("orbweave-partners: " + why);
        return EXIT_PARTNERS_FAILED;
    }

    std::vector<Seat> seats(static_cast<size_t>(options.count));
    std::vector<std::string> names;
    for (int i = 0; i < options.count; ++i)
        names.push_back(CharacterAt(i).name);
    for (int i = 0; i < options.count; ++i) {
        Character character = CharacterAt(i);
        std::vector<std::string> friends = names;
        std::erase(friends, character.name);
        FolderPlan folder { (fs::absolute(options.root) / character.name).string(), options.server,
            options.port, data, theme };
        if (PrepareGameFolder(folder, character, why) != 0) {
            err("orbweave-partners: " + why);
            return EXIT_PARTNERS_FAILED;
        }
        PartnerPlan plan { character, folder.folder,
            "orbweave-partners-" + std::to_string(::getpid()) + "-" + character.name, bin + "/orbweave",
            bin + "/orbweave-gamesim", seed, i, options.alwaysAccept, friends };
        seats[static_cast<size_t>(i)].partner = std::make_unique<Partner>(plan, err);
    }

    int result = EXIT_PARTNERS_OK;
    std::atomic<bool> personsStop { false };
    for (Seat& seat : seats) {
        if (!seat.partner->StartAgent(why)) {
            err("orbweave-partners: " + seat.partner->Name() + ": " + why);
            result = EXIT_PARTNERS_FAILED;
            break;
        }
        seat.started = std::chrono::steady_clock::now();
        Partner* partner = seat.partner.get();
        seat.person = std::thread([partner, &personsStop] { partner->Live(personsStop); });
    }

    Clock::time_point lastCheck {};
    while (result == EXIT_PARTNERS_OK && !stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(WATCH_PERIOD_MS));
        bool someoneOut = false;
        for (Seat& seat : seats) {
            if (!Watch(seat, someoneOut, err, out)) {
                result = EXIT_PARTNERS_FAILED;
                break;
            }
        }
        // A partner out of the lobby may mean the server is gone: looked at
        // now and then while it lasts (a partner whose server stays is
        // started again once it has been out long enough).
        if (result == EXIT_PARTNERS_OK && someoneOut && !stop.load()
            && Clock::now() - lastCheck > std::chrono::milliseconds(SERVER_RECHECK_MS)) {
            lastCheck = Clock::now();
            if (!ServerAnswers(options.server, options.port, SERVER_CHECK_MS, why)) {
                err("orbweave-partners: the lobby server at " + Describe(options) + " went away (" + why
                    + ")");
                result = EXIT_PARTNERS_FAILED;
            }
        }
    }

    // In order: the persons leave their games, then every agent is asked to
    // end at once (each signs off the server) and waited for.
    personsStop = true;
    for (Seat& seat : seats)
        if (seat.person.joinable())
            seat.person.join();
    for (Seat& seat : seats)
        seat.partner->SignalAgent();
    for (Seat& seat : seats) {
        seat.partner->StopAgent(AGENT_STOP_GRACE_MS);
        RemoveNamespaceObjects(seat.partner->Namespace());
    }
    return result;
}

} // namespace partners
