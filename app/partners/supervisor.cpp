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
    // most; past that the run fails (its log says why).
    constexpr int AGENT_RESTARTS_MAX = 3;
    // How long an agent may take to end after SIGTERM, in ms.
    constexpr int AGENT_STOP_GRACE_MS = 8000;
    // A partner not in the lobby this long after its start is reported once.
    constexpr int JOIN_WARNING_MS = 60000;

    struct Seat {
        std::unique_ptr<Partner> partner;
        std::thread person;
        bool announced = false;
        int restarts = 0;
        std::chrono::steady_clock::time_point started;
        bool warned = false;
    };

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

    std::vector<Seat> seats(static_cast<size_t>(options.count));
    for (int i = 0; i < options.count; ++i) {
        Character character = CharacterAt(i);
        FolderPlan folder { (fs::absolute(options.root) / character.name).string(), options.server,
            options.port, data, theme };
        if (PrepareGameFolder(folder, character, why) != 0) {
            err("orbweave-partners: " + why);
            return EXIT_PARTNERS_FAILED;
        }
        PartnerPlan plan { character, folder.folder,
            "orbweave-partners-" + std::to_string(::getpid()) + "-" + character.name, bin + "/orbweave",
            bin + "/orbweave-gamesim", seed, i, options.alwaysAccept };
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

    while (result == EXIT_PARTNERS_OK && !stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(WATCH_PERIOD_MS));
        for (Seat& seat : seats) {
            Partner& partner = *seat.partner;
            if (!partner.AgentRunning()) {
                seat.announced = false;
                if (stop.load() || ++seat.restarts > AGENT_RESTARTS_MAX || !partner.StartAgent(why)) {
                    if (!stop.load()) {
                        err("orbweave-partners: the agent of " + partner.Name() + " keeps ending (see "
                            + partner.Folder() + "/agent.log)");
                        result = EXIT_PARTNERS_FAILED;
                    }
                    break;
                }
                seat.started = std::chrono::steady_clock::now();
                continue;
            }
            bool inLobby = partner.InLobby();
            if (inLobby && !seat.announced) {
                seat.announced = true;
                out("partner " + partner.Name() + " is in the lobby");
            } else if (!inLobby && seat.announced) {
                // Its session ended: the server went away, or dropped it.
                seat.announced = false;
                if (!ServerAnswers(options.server, options.port, SERVER_CHECK_MS, why)) {
                    err("orbweave-partners: the lobby server at " + Describe(options) + " went away (" + why
                        + ")");
                    result = EXIT_PARTNERS_FAILED;
                    break;
                }
                // Dropped while the server stays: a person would sign in again.
                partner.SignalAgent();
            } else if (!inLobby && !seat.warned
                && std::chrono::steady_clock::now() - seat.started
                    > std::chrono::milliseconds(JOIN_WARNING_MS)) {
                seat.warned = true;
                err("orbweave-partners: " + partner.Name() + " has not joined the lobby yet (see "
                    + partner.Folder() + "/OW_Debug.txt)");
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
