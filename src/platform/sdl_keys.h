// Translation of SDL key presses into the system's key codes. A pure function of the key and
// its modifiers, so it can be checked without a window.
#pragma once

namespace kal {

// The key code for a key press: `sdl_keycode` is the SDL_Keycode of the key, `modifiers` the
// SDL_Keymod bits held with it. Letters and symbols follow a US keyboard layout. Returns 0 for
// keys that give no code (bare modifiers, keys a PC keyboard lacks).
int key_code_from_sdl(int sdl_keycode, unsigned modifiers);

}  // namespace kal
