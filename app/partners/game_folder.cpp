// Laying out a partner's game folder.
#include "app/partners/game_folder.h"

#include "protocol/wire/player_records.h"
#include "app/theme/canvas.h"
#include "app/theme/encode.h"

#include "app/partners/child_process.h"
#include "platform/kernel/file.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

#include <unistd.h>

namespace partners {

namespace fs = std::filesystem;

namespace {

    // How long the theme generator may take, in ms (it needs about a second).
    constexpr int THEME_WAIT_MS = 60000;

    // Puts `bytes` in place whole: a crash never leaves half a file.
    bool WriteWhole(const fs::path& path, std::span<const uint8_t> bytes, std::string& error)
    {
        if (platform::kernel::WriteHostFileAtomically(path.string(), bytes))
            return true;
        // The reason is read from errno as the failed write left it.
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }

    bool WriteText(const fs::path& path, const std::string& text, std::string& error)
    {
        // The string's bytes are written as they are, with no terminator.
        return WriteWhole(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
    }

    // The text uses CRLF line ends and is rebuilt on every start. For example, port 4000 gives the
    // line "Port=4000".
    std::string Settings(const FolderPlan& plan)
    {
        // AutoHost off: join the server; the options' "connect at start-up"
        // is on by default, so the agent joins by itself when it starts.
        return "; Written by orbweave-partners at every start.\r\n[Orbweave]\r\nServer=" + plan.server
            + "\r\nPort=" + std::to_string(plan.port) + "\r\nAutoHost=0\r\n";
    }

    // Face name and screen name are both the character's name. The overall win and loss counts are
    // the rated ones plus half, by integer division: 7 wins give 7 + 3 = 10. The overall draws are
    // copied as they are. The cast keeps the low 16 bits of each sum.
    std::array<uint8_t, agent::lobby::SCREEN_NAME_RECORD_SIZE> ScreenNameRecord(const Character& c)
    {
        agent::lobby::ScreenNameRecord record;
        agent::lobby::SetFieldText(record.szFaceName, c.name);
        agent::lobby::SetFieldText(record.szScreenName, c.name);
        agent::lobby::SetFieldText(record.szRealName, c.realName);
        agent::lobby::SetFieldText(record.szQuote, c.quote);
        agent::lobby::SetFieldText(record.szEmail, c.name + "@partners.invalid");
        agent::lobby::SetFieldText(record.szDate, "14/12/2026");
        record.wQtlWins = c.wins;
        record.wQtlLosses = c.losses;
        record.wQtlDraws = c.draws;
        record.wQtlRanking = c.rating;
        record.wOverallWins = static_cast<uint16_t>(c.wins + c.wins / 2);
        record.wOverallLosses = static_cast<uint16_t>(c.losses + c.losses / 2);
        record.wOverallDraws = c.draws;
        record.wConcedeRate = 2;
        record.wDisconnectRate = 1;
        return agent::lobby::SerialiseScreenNameRecord(record);
    }

    bool CopyTextFiles(const FolderPlan& plan, std::string& error)
    {
        // Both files are copied over any existing copy on every start; the first failure stops the
        // loop and names the source path.
        for (const char* name : { "Orbweave.txt", "MP_UIstrings.txt" }) {
            std::error_code ec;
            fs::copy_file(fs::path(plan.dataDir) / name, fs::path(plan.folder) / name,
                fs::copy_options::overwrite_existing, ec);
            if (ec) {
                error = "cannot copy " + (fs::path(plan.dataDir) / name).string() + ": " + ec.message();
                return false;
            }
        }
        return true;
    }

    // The theme generator writes pictures, sounds and a default face; run once.
    bool WriteTheme(const FolderPlan& plan, std::string& error)
    {
        std::error_code ec;
        // An existing OrbWeave/Default folder counts as the theme already being written. If exists
        // fails, it reports false, so the theme is generated again.
        if (plan.themeProgram.empty() || fs::exists(fs::path(plan.folder) / "OrbWeave" / "Default", ec))
            return true;
        ChildProcess theme;
        std::vector<std::string> env;
        // The theme generator gets this program's whole environment, unchanged.
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        if (!theme.Start(
                { plan.themeProgram, plan.folder }, env, plan.folder, plan.folder + "/theme.log", error))
            return false;
        // Both a timeout (-1) and any non-zero exit code count as failure. After a timeout Stop
        // ends the generator; after an exit it returns at once.
        if (theme.WaitExit(THEME_WAIT_MS) != 0) {
            theme.Stop(1000);
            error = "orbweave-theme could not write the theme into " + plan.folder + " (see theme.log there)";
            return false;
        }
        return true;
    }

} // namespace

std::string FacePictureBytes(const Character& c)
{
    using namespace theme;
    // Shapes are painted in order, each over the ones before.
    Image image(64, 64);
    const Box all { 0, 0, 64, 64 };
    Colour skin = Hex(c.skin);
    Colour hair = Hex(c.hair);
    // The background is a radial gradient from Add(backdrop, 40) at (32, 26) to the plain backdrop
    // 50 pixels out.
    FillBox(image, all, RadialGradient(32, 26, 50, Add(Hex(c.backdrop), 40), Hex(c.backdrop)));
    // Shoulders, hair behind the head, the face, then the hair's fringe.
    Fill(image, all, Circle(32, 82, 30), Solid(Scale(Hex(c.backdrop), 0.5f)));
    // The shoulders circle's centre, 82, lies below the 64-pixel image, so only its top appears,
    // from y = 82 - 30 = 52 down.
    Fill(image, all, Circle(32, 28, 21), Solid(hair));
    Fill(image, all, RoundBoxF(17, 18, 47, 52, 14), RadialGradient(28, 30, 26, Add(skin, 18), skin));
    Fill(image, all, RoundBoxF(15, 8, 49, 22, 9), Solid(hair));
    // The eyes sit at x 26 and 38, six pixels either side of the centre line at 32; each is a disc
    // with a smaller, offset disc drawn over it.
    for (float ex : { 26.0f, 38.0f }) {
        Fill(image, all, Circle(ex, 32, 2.4f), Solid(Hex(0x20243A)));
        Fill(image, all, Circle(ex - 0.8f, 31.2f, 0.8f), Solid(Hex(0xFFFFFF)));
    }
    // The value is the distance from a ring of radius 8 around (32, 36), less a half-width of 1.2.
    // Above row 40, the larger of that and 40 - y is taken, which is positive there. So, taking
    // the shape as the region where the value is below zero, only the ring below y = 40, down to
    // about 45, is drawn: the lower arc.
    auto smile = [](float x, float y) {
        float d = std::fabs(std::hypot(x - 32, y - 36) - 8) - 1.2f;
        return y < 40 ? std::max(d, 40 - y) : d;
    };
    Fill(image, all, smile, Solid(Hex(0x6A2A2A)));
    // The image is reduced to the palette, encoded as a BMP, and its bytes are returned in a
    // std::string.
    std::vector<uint8_t> bmp = EncodeBmp(Quantise(image));
    return std::string(bmp.begin(), bmp.end());
}

int PrepareGameFolder(const FolderPlan& plan, const Character& character, std::string& error)
{
    const fs::path folder = plan.folder;
    std::error_code ec;
    // create_directories accepts folders that already exist, so a second start passes here.
    for (const char* sub : { "OrbWeave", "ScreenNames", "playface" }) {
        fs::create_directories(folder / sub, ec);
        if (ec) {
            error = "cannot make " + (folder / sub).string() + ": " + ec.message();
            return 1;
        }
    }
    // Settings, text files, then theme; the first failure returns 1, with `error` already set by
    // the step that failed.
    if (!WriteText(folder / "Orbweave.ini", Settings(plan), error) || !CopyTextFiles(plan, error)
        || !WriteTheme(plan, error))
        return 1;
    // The record and the face are the game's: written once, kept afterwards.
    fs::path record = folder / "ScreenNames" / (character.name + ".scn");
    // An exists error reads as false, so the record is then written again.
    if (!fs::exists(record, ec)) {
        auto bytes = ScreenNameRecord(character);
        if (!WriteWhole(record, bytes, error))
            return 1;
    }
    // Rewritten on every start with the character's name and a CRLF line end.
    if (!WriteText(folder / "ScreenNames" / "ActiveName.dat", character.name + "\r\n", error))
        return 1;
    fs::path face = folder / "playface" / (character.name + ".pic");
    // The face is written only when missing, so a picture already in the folder is kept.
    if (!fs::exists(face, ec) && !WriteText(face, FacePictureBytes(character), error))
        return 1;
    return 0;
}

} // namespace partners
