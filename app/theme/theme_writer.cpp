// Writing the default theme: draws every picture and sound, encodes them and
// puts each file in place whole. Previews, when asked for, are written from
// the same palette-mapped pixels the files hold.
#include "app/theme/theme_writer.h"

#include "protocol/theme_files/theme_files.h"
#include "app/theme/art.h"
#include "app/theme/encode.h"
#include "app/theme/preview.h"
#include "app/theme/sounds.h"
#include "platform/kernel/file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <vector>

namespace theme {

namespace fs = std::filesystem;
namespace gfx = agent::graphics;

namespace {

    // Compares byte by byte after tolower, with each char cast to unsigned char first because
    // tolower is undefined for negative values. The size test comes first, so std::equal never
    // reads past the end of `b`. Only single-byte letters are folded.
    bool SameNameIgnoringCase(const std::string& a, const std::string& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        });
    }

    // The entry of `folder` named `name` in any case, or `folder / name` when none exists.
    fs::path ExistingOrNew(const fs::path& folder, const std::string& name)
    {
        // The error_code form keeps a folder that cannot be listed, such as one not yet created,
        // from throwing. The loop just stops and the plain `folder / name` is returned. If several
        // entries differ only in case, the first one listed wins.
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (SameNameIgnoringCase(it->path().filename().string(), name))
                return it->path();
        return folder / name;
    }

    // Resolves a relative path one component at a time, creating missing folders.
    bool ResolveFolder(const fs::path& root, const std::string& relative, fs::path& out, std::string& error)
    {
        fs::path current = root;
        // Iterating a path yields its components: "OrbWeave/Default" gives "OrbWeave" and then
        // "Default". Each component is matched against the existing folder's entries, so a folder
        // already named "orbweave" is reused.
        for (const fs::path& part : fs::path(relative)) {
            current = ExistingOrNew(current, part.string());
            std::error_code ec;
            // A component is created only when no folder answers to it. If create_directory fails,
            // `ec` supplies the message. A name already taken by a plain file also ends here with
            // false.
            if (!fs::is_directory(current, ec) && !fs::create_directory(current, ec)) {
                error = "cannot create folder " + current.string() + ": " + ec.message();
                return false;
            }
        }
        out = current;
        return true;
    }

    bool WriteWhole(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& error)
    {
        // The message comes from errno as the failed write left it.
        if (platform::kernel::WriteHostFileAtomically(path.string(), bytes))
            return true;
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }

    // The agent's file name of a slot, as a path below the theme folder: the
    // agent names its files with backslashes, the file system wants slashes.
    std::string SlotFile(int slot)
    {
        // `slot` indexes PICTURE_FILES directly and is not range-checked; the gfx slot constants
        // are its only callers.
        std::string file = gfx::PICTURE_FILES[size_t(slot)];
        std::replace(file.begin(), file.end(), '\\', '/');
        return file;
    }

    // Drawing is deferred: `draw` runs only when WriteTheme reaches the entry, so pictures are
    // drawn one at a time.
    struct Picture {
        std::string file;
        std::function<Image()> draw;
    };

    std::vector<Picture> Pictures()
    {
        // WriteComposites reads `written` by position in this list: 0 lobby, 1 agent, 2–5 strips
        // top/right/bottom/left, 6 player info, 7 buttons, 12 taunt bar 640, 14 taunt button, 15
        // notice tile, 17 filter, 18–25 badges. Reordering entries breaks the previews.
        return {
            { SlotFile(gfx::PICTURE_LOBBY_BACKGROUND), LobbyBackground },
            { SlotFile(gfx::PICTURE_AGENT), AgentPicture },
            { SlotFile(gfx::PICTURE_STRIP_TOP), [] { return AlertStrip(StripEdge::Top); } },
            { SlotFile(gfx::PICTURE_STRIP_RIGHT), [] { return AlertStrip(StripEdge::Right); } },
            { SlotFile(gfx::PICTURE_STRIP_BOTTOM), [] { return AlertStrip(StripEdge::Bottom); } },
            { SlotFile(gfx::PICTURE_STRIP_LEFT), [] { return AlertStrip(StripEdge::Left); } },
            { SlotFile(gfx::PICTURE_PLAYER_INFO), PlayerInfoPicture },
            { SlotFile(gfx::PICTURE_BUTTONS), ButtonSheet },
            { SlotFile(gfx::PICTURE_DIALOG), DialogPicture },
            { SlotFile(gfx::PICTURE_DIALOG2), PreferencesPicture },
            { SlotFile(gfx::PICTURE_MESSAGE_BOX), MessageBoxPicture },
            { SlotFile(gfx::PICTURE_MESSAGE_BUTTON), MessageButtonPicture },
            { SlotFile(gfx::PICTURE_TAUNT_BAR_640), [] { return TauntBarPicture(640); } },
            { SlotFile(gfx::PICTURE_TAUNT_BAR_800), [] { return TauntBarPicture(800); } },
            { SlotFile(gfx::PICTURE_TAUNT_BUTTON), TauntButtonPicture },
            { SlotFile(gfx::PICTURE_NOTICE_TILE), NoticeTile },
            { SlotFile(gfx::PICTURE_CHAT), ChatPicture },
            { SlotFile(gfx::PICTURE_FILTER), FilterBackground },
            { SlotFile(gfx::PICTURE_BADGE_FRIEND), [] { return BadgePicture(Badge::Friend); } },
            { SlotFile(gfx::PICTURE_BADGE_GUNSLINGER), [] { return BadgePicture(Badge::Gunslinger); } },
            { SlotFile(gfx::PICTURE_BADGE_QUARNREP), [] { return BadgePicture(Badge::QuarnRep); } },
            { SlotFile(gfx::PICTURE_BADGE_MASTER), [] { return BadgePicture(Badge::Master); } },
            { SlotFile(gfx::PICTURE_BADGE_HVSREP), [] { return BadgePicture(Badge::HvsRep); } },
            { SlotFile(gfx::PICTURE_BADGE_VMRKREP), [] { return BadgePicture(Badge::VmrkRep); } },
            { SlotFile(gfx::PICTURE_BADGE_MUTED), [] { return BadgePicture(Badge::Muted); } },
            { SlotFile(gfx::PICTURE_BADGE_ZELREP), [] { return BadgePicture(Badge::ZelRep); } },
        };
    }

    // --- Composed previews: the pictures put together as the windows draw them.

    void CopyRect(IndexedImage& to, int dx, int dy, const IndexedImage& from, int sx, int sy, int w, int h)
    {
        // Pixels that fall outside the destination are skipped, as are those past the source's
        // right or bottom edge. A partly off-image rectangle therefore copies only its overlap.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (dx + x >= 0 && dy + y >= 0 && dx + x < to.width && dy + y < to.height
                    && sx + x < from.width && sy + y < from.height)
                    to.indices[size_t(dy + y) * size_t(to.width) + size_t(dx + x)] = from.At(sx + x, sy + y);
    }

    // The badge picture holds the image in its left half and the mask in its right. For a
    // 40-pixel-wide file, w is 20 and pixel (x, y) is shown where (20 + x, y) is index 0.
    // Elsewhere the destination is kept.
    void MaskedCopy(IndexedImage& to, int dx, int dy, const IndexedImage& badge)
    {
        const int w = badge.width / 2;
        for (int y = 0; y < badge.height; ++y)
            for (int x = 0; x < w; ++x)
                if (badge.At(w + x, y) == 0) // black mask: the image shows
                    to.indices[size_t(dy + y) * size_t(to.width) + size_t(dx + x)] = badge.At(x, y);
    }

    bool WriteComposites(const std::vector<IndexedImage>& pictures, const fs::path& folder)
    {
        // `&=` lets every preview be attempted even after one fails. The result is false if any
        // failed.
        bool ok = true;
        // The lobby with its owner-drawn controls in their normal state.
        IndexedImage lobby = pictures[0];
        const IndexedImage& buttons = pictures[7];
        struct Placed {
            int x, y, sx, sy, w, h;
        };
        // Each entry gives the destination x, y in the lobby, then the source x, y in the button
        // sheet, then the width and height.
        const Placed faces[] = {
            { 376, 158, 89, 0, 83, 22 },
            { 30, 227, 0, 96, 86, 22 },
            { 141, 227, 86, 96 + 22, 86, 22 },
            { 252, 227, 172, 96, 86, 22 },
            { 363, 227, 258, 96 + 66, 86, 22 },
            { 30, 263, 0, 184, 86, 22 },
            { 141, 263, 86, 184, 86, 22 },
            { 252, 263, 172, 184 + 44, 86, 22 },
            { 363, 263, 258, 184, 86, 22 },
            { 272, 16, 0, 63, 89, 21 },
            { 422, 307, 172, 0, 77, 24 },
            { 422, 338, 249, 0, 77, 24 },
            { 422, 369, 326, 0, 77, 24 },
            { 486, 18, 344, 96, 16, 15 },
            { 459, 88, 361, 111, 17, 15 },
            { 459, 109, 344, 126, 17, 15 },
            { 459, 131, 344, 141, 17, 15 },
        };
        for (const Placed& p : faces)
            CopyRect(lobby, p.x, p.y, buttons, p.sx, p.sy, p.w, p.h);
        ok &= WritePreview(lobby, folder / "composite_lobby.png", 2);

        // The filter panel with its toggles, some on.
        IndexedImage filter = pictures[17];
        const int toggleY[] = { 47, 68, 108, 128, 149, 182, 203, 223 };
        // i % 3 == 0 holds for toggles 0, 3 and 6, which take the face at x 361. The other five
        // take the face at x 344.
        for (int i = 0; i < 8; ++i)
            CopyRect(filter, 9, toggleY[i], buttons, i % 3 == 0 ? 361 : 344, 111, 17, 15);
        ok &= WritePreview(filter, folder / "composite_filter.png", 2);

        // The agent window with all four strips lit, frame 2.
        IndexedImage agent = pictures[1];
        // The left strip (slot 5) goes to x 3 and the right strip (slot 3) to x 58. Each takes
        // columns 14–20 of its sheet.
        CopyRect(agent, 3, 9, pictures[5], 14, 0, 7, 49);
        CopyRect(agent, 58, 10, pictures[3], 14, 0, 7, 49);
        // The mapping is nearest-column: x = 50 gives 50 * 49 / 51 = 48, the last source column,
        // so a few source columns are used twice. The bottom strip maps 49 columns onto 48 the
        // same way.
        for (int x = 0; x < 51; ++x) // top: 49 source columns stretched to 51
            CopyRect(agent, 10 + x, 3, pictures[2], x * 49 / 51, 42 - 21, 1, 7);
        for (int x = 0; x < 49; ++x)
            CopyRect(agent, 10 + x, 58, pictures[4], x * 48 / 49, 42 - 21, 1, 7);
        ok &= WritePreview(agent, folder / "composite_agent.png", 6);

        // Every badge on the player information dialog's medallion.
        const int cellW = 104, cellH = 116;
        // The sheet is eight cells side by side, 832 × 116, zero-filled so unused pixels take
        // palette index 0.
        IndexedImage sheet { cellW * 8, cellH, std::vector<uint8_t>(size_t(cellW) * 8 * cellH) };
        for (int b = 0; b < 8; ++b) {
            // Each cell is the 104 × 116 area of the player information picture from (30, 22). The
            // badge's own left and top are shifted by the same 30 and 22, so it lands where it
            // would on the dialog.
            CopyRect(sheet, b * cellW, 0, pictures[6], 30, 22, cellW, cellH);
            const Badge badge = Badge(b + 1);
            const int slot = 18 + b;
            MaskedCopy(
                sheet, b * cellW + BadgeLeft(badge) - 30, BadgeTop(badge) - 22, pictures[size_t(slot)]);
        }
        ok &= WritePreview(sheet, folder / "composite_badges.png", 2);
        IndexedImage info = pictures[6];
        // Slot 19, the gunslinger badge, is placed on the full dialog at (47, 40).
        MaskedCopy(info, 47, 40, pictures[19]);
        ok &= WritePreview(info, folder / "composite_playerinfo.png", 2);

        IndexedImage taunt = pictures[12];
        // The taunt button is laid over the 640-wide taunt bar at (497, 6).
        CopyRect(taunt, 497, 6, pictures[14], 0, 0, 132, 23);
        ok &= WritePreview(taunt, folder / "composite_tauntbar.png", 2);

        // The notice bar: the tile over a 50-pixel-high strip.
        IndexedImage notice { 256, 50, std::vector<uint8_t>(256 * 50) };
        // Rows start at y 0 and 32. The second row is clipped by CopyRect to the 18 rows left
        // below 50.
        for (int y = 0; y < 50; y += 32)
            for (int x = 0; x < 256; x += 32)
                CopyRect(notice, x, y, pictures[15], 0, 0, 32, 32);
        ok &= WritePreview(notice, folder / "composite_noticebar.png", 2);
        return ok;
    }

} // namespace

// Stops at the first failure and returns 1. Files written before that point stay in place. The
// order is folders, the pictures, the sounds, the face, then previews.
int WriteTheme(const WriteOptions& options, std::string& error)
{
    std::error_code ec;
    // `ec` keeps is_directory from throwing; a run directory that cannot be checked counts as
    // missing.
    if (!fs::is_directory(options.runDirectory, ec)) {
        error = "run directory " + options.runDirectory.string() + " does not exist";
        return 1;
    }
    fs::path themeFolder, badgeFolder, soundFolder, faceFolder;
    // The || chain stops at the first folder that fails, leaving its message in `error`. "Badges"
    // is resolved under the themeFolder already found, so an existing folder's case is reused
    // there too.
    if (!ResolveFolder(options.runDirectory, "OrbWeave/Default", themeFolder, error)
        || !ResolveFolder(themeFolder, "Badges", badgeFolder, error)
        || !ResolveFolder(options.runDirectory, "OrbWeave/Sounds", soundFolder, error)
        || !ResolveFolder(options.runDirectory, "playface", faceFolder, error))
        return 1;
    const bool previews = !options.previewDirectory.empty();
    // create_directories may make several levels. Existing folders are left as they are.
    if (previews && !fs::is_directory(options.previewDirectory, ec)
        && !fs::create_directories(options.previewDirectory, ec)) {
        error = "cannot create preview folder " + options.previewDirectory.string();
        return 1;
    }

    std::vector<IndexedImage> written;
    for (const Picture& picture : Pictures()) {
        // Each picture is quantised once. The same indices go into the BMP, its preview and
        // `written`, so the previews match the files exactly.
        const IndexedImage image = Quantise(picture.draw());
        const fs::path relative(picture.file);
        // Any parent component, as in a badge's "Badges/…" name, sends the file to badgeFolder.
        // Only the file name is kept, so deeper nesting would still land in Badges.
        const fs::path folder = relative.has_parent_path() ? badgeFolder : themeFolder;
        // An existing file named in any case is overwritten under its existing name.
        const fs::path target = ExistingOrNew(folder, relative.filename().string());
        if (!WriteWhole(target, EncodeBmp(image), error))
            return 1;
        if (previews
            && !WritePreview(image, options.previewDirectory / (relative.stem().string() + ".png"), 2)) {
            error = "cannot write preview of " + picture.file;
            return 1;
        }
        // `written` keeps the order of Pictures(), which WriteComposites indexes by position. When
        // composites run, all 26 are present, because any failure returned earlier.
        written.push_back(image);
    }
    for (const Sound& sound : SynthesiseSounds())
        if (!WriteWhole(ExistingOrNew(soundFolder, sound.fileName), EncodeWav(sound.samples), error))
            return 1;
    // The face is drawn and quantised like the pictures but kept out of `written`, so no composite
    // uses it. Its preview is scaled 3 times.
    const IndexedImage face = Quantise(FacePicture());
    if (!WriteWhole(ExistingOrNew(faceFolder, "Default.pic"), EncodeBmp(face), error))
        return 1;
    if (previews) {
        // Because of ||, composites are written only if the face preview succeeded.
        if (!WritePreview(face, options.previewDirectory / "Default_face.png", 3)
            || !WriteComposites(written, options.previewDirectory)) {
            error = "cannot write previews to " + options.previewDirectory.string();
            return 1;
        }
    }
    return 0;
}

} // namespace theme
