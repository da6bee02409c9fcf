// The default theme's artwork, drawn by code. Every picture is made at the
// size and with the layout the windows draw from it: each function's comment
// names the window and the rectangles it relies on.
#pragma once

#include "app/theme/canvas.h"

namespace theme {

// --- Shared pieces (art_common.cpp) ---------------------------------------

enum class FaceState { Normal, Focused, Pressed, Disabled };

// The window body: a blue-grey gradient with a faint woven texture.
void WindowBody(Image& image, const Box& box, uint32_t seed);
// The frame around a whole window: dark edge, steel bevel, gold hairline.
void WindowFrame(Image& image);
// The OrbWeave emblem: a pearl orb held by two woven gold rings.
void Emblem(Image& image, float cx, float cy, float radius);
// A flat panel in the exact panel colour, for the places owner-drawn controls
// sit on (their pictures' corners are blended against the same colour).
void ControlPanel(Image& image, const Box& box, float radius);
// One command button face (light, so the dark caption reads) on the panel colour.
void ButtonFace(Image& image, const Box& box, FaceState state);
// A close box (16 x 15) and a status toggle (17 x 15) on the panel colour.
void CloseBoxFace(Image& image, const Box& box, FaceState state);
enum class ToggleState { Off, On, Pressed, Disabled };
void ToggleFace(Image& image, const Box& box, ToggleState state);
// A light plate behind black value text.
void ValuePlate(Image& image, const Box& box);
// A thin engraved divider line.
void Divider(Image& image, int x0, int x1, int y);

// --- Pictures ---------------------------------------------------------------

Image LobbyBackground(); // WardlingBackground.bmp 520 x 420
Image ButtonSheet(); // WardlingButtons.bmp 412 x 272
Image FilterBackground(); // FilterBackground.bmp 120 x 420
Image AgentPicture(); // wdl-q-du.bmp 66 x 66
enum class StripEdge { Left, Top, Right, Bottom };
Image AlertStrip(StripEdge edge); // wdlq-*du.bmp: six 7-pixel frames
Image NoticeTile(); // Mtile.bmp 32 x 32
Image DialogPicture(); // DialogBackground.bmp 300 x 180
Image PreferencesPicture(); // DialogBackground2.bmp 300 x 180
Image MessageBoxPicture(); // Messbox.bmp 386 x 140
Image MessageButtonPicture(); // Messbut.bmp 88 x 100
Image TauntBarPicture(int width); // Tauntbar_640.bmp / Tauntbar_800.bmp, width x 36
Image TauntButtonPicture(); // Tauntbut.bmp 132 x 23
Image ChatPicture(); // chat-8.bmp 400 x 300
Image PlayerInfoPicture(); // PlayerInf-8.bmp 446 x 320

// Badge kinds 1..8 as the badge file numbers them.
enum class Badge { Friend = 1, Gunslinger, QuarnRep, Master, HvsRep, VmrkRep, Muted, ZelRep };
// The badge picture: image (left half) and mask (right half, white where the
// dialog shows through), each of the size the player information dialog draws.
Image BadgePicture(Badge badge);
int BadgeWidth(Badge badge);
int BadgeHeight(Badge badge);
// Where the player information dialog puts a badge's top left corner.
int BadgeLeft(Badge badge);
int BadgeTop(Badge badge);

Image FacePicture(); // playface\Default.pic 64 x 64

} // namespace theme
