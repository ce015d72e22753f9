// The main loop's exploring commands: the zoom box from keys and the mouse, colour cycling,
// the palette editor, and the palette a video mode starts with (colors=, map=).
#pragma once
#include "core/input.h"

namespace kal {

class DisplayDriver;

// The keyboard's mouse hook: a mouse event as one of the pseudo keys of the gestures.
int mouse_as_key(const InputEvent& event);

// The zoom-box keys, Enter and Ctrl-Enter, and the mouse's pseudo keys; -1 when the key is
// none of them, else a command result.
int explore_key_command(int key);
// 'c', '+', '-' (colour cycling) and 'e' (palette editor).
int colour_command(int key);

bool zoom_box_shown();
// Draws the box again after a command (and writes its corners into the description).
void redraw_zoom_box();
// Before a save: the outline comes off the image and goes back on after.
void hide_zoom_box_outline();
void show_zoom_box_outline();
// A calculation starts: the box goes, its outline restored to the pixels under it.
void drop_zoom_box();
// The corners of the image about to be shown, kept for the box.
void keep_displayed_corners();

// The palette of a newly set video mode: a palette kept across modes, else the parameters'
// palette (colors=), else the map named by map=, else default.map for 256-colour disk video.
void apply_mode_palette(DisplayDriver& screen, bool disk_video);

// The services the exploring commands give the layers below: map loading for the keywords and
// the prompt for map names.
void install_explore_services();

}  // namespace kal
