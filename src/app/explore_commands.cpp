// The exploring commands of the main loop: the zoom box from keys and the mouse, zooming in,
// out and panning, colour cycling and the palette editor, and each mode's first palette.
#include "app/explore_commands.h"

#include <string>

#include "app/main_loop.h"
#include "app/precise_zoom.h"
#include "core/image_calc.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "core/settings.h"
#include "engine/scans.h"
#include "interactive/colour_cycle.h"
#include "interactive/explore.h"
#include "interactive/palette_editor.h"
#include "interactive/palette_maps.h"
#include "interactive/zoom_box.h"
#include "platform/key_codes.h"
#include "types/type_access.h"
#include "ui/screens.h"
#include "video/display.h"

namespace kal {

namespace {

// Turns keys and mouse gestures into changes of one shared zoom box, and the box into new corners
// for the image description. explore_key_command sends the mouse's pseudo keys to mouse_command
// and other keys to zoom_box_key; both paths reach zoom() when the box is to be applied.
// keep_displayed_corners has to run for the image on show, because zooming out and returning to
// the old view start from the corners it keeps. Palette changes go through colour_command into
// loop_state, where apply_mode_palette finds them when a mode is set.
ZoomBox& box() {
  return loop_state.zoom_box;
}

// In arbitrary precision the description's corners are formed (or restored) in that
// arithmetic from its own copy of the displayed corners.
void form_precise_corners(bool zoom_out) {
  const PreciseCornerOps& ops = precise_corner_ops();
  if (!box().precise_valid || !image_state.bf_math) return;
  if (box().active() && ops.form != nullptr)
    ops.form(box().precise_displayed, box_shape(box(), image_desc.final_aspect), zoom_out,
             image_desc);
  else if (!box().active() && ops.restore != nullptr)
    ops.restore(box().precise_displayed, image_desc);
}

// Mirrors the box's state as 0 or 1 in loop_state, so it has to run after each step that may
// create or remove the box.
void sync_box_flag() {
  loop_state.box_width = box().active() ? 1 : 0;
}

bool zoom_allowed() {
  const FractalTypeSpec& row = engine_type(image_desc.fractal_type);
  return !(row.flags & FLAG_NO_ZOOM) && !is_disk_video_active() &&
         scan_state.calc_state != CALC_NO_IMAGE;
}

PanFacts pan_facts() {
  PanFacts f;
  f.calc_state = scan_state.calc_state;
  const FractalTypeSpec& row = engine_type(image_desc.fractal_type);
  f.pannable_routine = uses_work_list(row.pixel_routine);
  f.pot_16bit = image_desc.pot_16bit != 0;
  f.scan_mode = image_desc.scan_mode;
  f.guess_allowed = !(row.flags & FLAG_NO_GUESS);
  f.guess_block = block_size(program_calc());
  if (scan_state.calc_state == CALC_RESUMABLE) {
    // Only a resumable image has pending work to look at. The value can only go down: entries at
    // passes 2 and 1 bring it to 1 at most.
    for (int i = 0; i < scan_state.num_work_list; ++i)
      f.lowest_pending_pass = std::min<int>(f.lowest_pending_pass, scan_state.work_list[i].pass);
  }
  return f;
}

// A snapshot of the current state: the alignment depends on the calculation state and scan mode at
// the time of the call, so take a new one after those change.
BoxImage box_image() {
  BoxImage img;
  img.x_dots = image_state.x_dots;
  img.y_dots = image_state.y_dots;
  img.final_aspect = image_desc.final_aspect;
  img.alignment = pan_alignment(box(), pan_facts());
  return img;
}

// An answer of 0 means continue, which returns true; cancelling returns false.
bool keep_old_image_or_pan() {
  return stop_message(STOPMSG_CANCEL,
                      "Tables full, can't pan current image.\n"
                      "Cancel resumes old image, continue pans and calculates a new one.") == 0;
}

// Enter or Ctrl-Enter with a box: zooms in or out (or pans); the main loop then calculates or
// resumes.
int zoom(bool out) {
  if (!box().active()) return CMD_HANDLED;
  const BoxImage img = box_image();
  // The corners under the box are kept in a local because zooming out needs them again after
  // zoom_in_or_pan has worked on the description.
  const Corners under_box = box_corners(box(), img.final_aspect);
  set_corners(image_desc, under_box);
  const ZoomOutcome outcome = zoom_in_or_pan(box(), img, pan_facts(), out, image_desc, scan_state,
                                             display(), keep_old_image_or_pan);
  if (outcome == ZoomOutcome::Cancelled) {
    sync_box_flag();
    display().present();
    return CMD_HANDLED_NO_BOX;
  }
  // Zooming out replaces the corners under the box with ones worked out from the box and the
  // displayed image together.
  if (out) set_corners(image_desc, zoom_out_corners(under_box, box().displayed));
  // This has to come before the box is cleared: form_precise_corners forms new corners only while
  // the box is active, and without one it would restore the displayed corners instead.
  form_precise_corners(out);
  box().width = 0;
  box().points.clear();
  sync_box_flag();
  // With the view unchanged, zooming out still forces a new calculation, while zooming in puts the
  // displayed corners back.
  if (outcome == ZoomOutcome::Unchanged) {
    if (out)
      scan_state.calc_state = CALC_PARAMS_CHANGED;
    else
      set_corners(image_desc, box().displayed);
  }
  // Anything short of a completed image ends the key loop so that the main loop can calculate or
  // resume.
  if (scan_state.calc_state != CALC_COMPLETED) loop_state.more_keys = false;
  display().present();
  return CMD_HANDLED_NO_BOX;
}

int new_box_colour() {
  return brightest_colour(display().palette(), display().colors(), display().palette_readable());
}

// A box made by the mouse, created first when there is none.
bool ensure_box() {
  if (box().active()) return true;
  if (!zoom_allowed()) return false;
  create_zoom_box(box(), new_box_colour());
  return true;
}

int mouse_command(int key) {
  MouseGestures& mouse = loop_state.mouse;
  BoxImage img = box_image();
  switch (key) {
    case MOUSE_BOX_KEY:
      if (!ensure_box()) return CMD_HANDLED_NO_BOX;
      box_from_drag(box(), img, mouse.start_x(), mouse.start_y(), mouse.x(), mouse.y());
      return CMD_HANDLED;
    case MOUSE_CLICK_KEY:
      if (!box().active()) {
        if (!ensure_box()) return CMD_HANDLED_NO_BOX;
        // A click without a box makes one of size 0.5 around the pointer and applies it at once;
        // an existing box is applied as it stands.
        box_around_point(box(), img, mouse.x(), mouse.y(), 0.5);
      }
      return zoom(false);
    case MOUSE_RIGHT_CLICK_KEY:
      if (!box().active()) {
        if (!ensure_box()) return CMD_HANDLED_NO_BOX;
        box_around_point(box(), img, mouse.x(), mouse.y(), 0.5);
      }
      return zoom(true);
    case MOUSE_WHEEL_KEY: {
      int notches = mouse.take_wheel();
      if (notches == 0) return CMD_HANDLED_NO_BOX;
      // The old outline comes off the screen before the box is given its new place and size.
      if (box().active()) erase_zoom_box(box(), display());
      if (!ensure_box()) return CMD_HANDLED_NO_BOX;
      double size = 1;
      // The size is WHEEL_FACTOR to the power of the notches, capped at 10: three notches give its
      // cube, and 25 count as 10.
      for (int i = 0; i < std::min(std::abs(notches), 10); ++i) size *= WHEEL_FACTOR;
      box_around_point(box(), img, mouse.x(), mouse.y(), size);
      return zoom(notches < 0);
    }
    case MOUSE_MOVE_BOX_KEY: {
      int dx = 0, dy = 0;
      mouse.take_move(dx, dy);
      if (!box().active()) return CMD_HANDLED_NO_BOX;
      // Pixels become a fraction of the image: 341 pixels on a 1024-pixel width are 341 / 1023, a
      // third. The lower limit of 1 avoids dividing by zero when the image is one pixel wide.
      if (dx != 0) move_zoom_box(box(), img, dx / std::max(img.x_dots - 1.0, 1.0), 0);
      if (dy != 0) move_zoom_box(box(), img, 0, dy / std::max(img.y_dots - 1.0, 1.0));
      return CMD_HANDLED;
    }
    default:
      return -1;
  }
}

// After cycling or editing: a changed palette is kept for the image and across modes.
void palette_after_change(bool changed) {
  // Leaving an untouched palette alone keeps its source mark and adds no history entry.
  if (!changed) return;
  palette_settings.source = PALETTE_CHANGED;
  loop_state.palette_saved = true;
  loop_state.saved_palette = display().palette();
  save_history();
}

}  // namespace

int mouse_as_key(const InputEvent& event) {
  // Menus, prompts and text screens take no mouse gestures.
  if (display().in_text_mode()) return 0;
  return loop_state.mouse.event(event);
}

int explore_key_command(int key) {
  // The range test relies on the mouse's pseudo keys being numbered without a gap between these
  // two; a new gesture key must fall inside the range to reach mouse_command.
  if (key >= MOUSE_BOX_KEY && key <= MOUSE_RIGHT_CLICK_KEY) {
    const int result = mouse_command(key);
    sync_box_flag();
    return result;
  }
  BoxKeyContext ctx;
  ctx.zoom_allowed = zoom_allowed();
  ctx.rotate_allowed = !(engine_type(image_desc.fractal_type).flags & FLAG_NO_ROTATE);
  ctx.new_box_colour = new_box_colour();
  // Noted before zoom_box_key runs, since that call may create or remove the box and both tests
  // below compare the states before and after.
  const bool had_box = box().active();
  const BoxKeyResult r = zoom_box_key(box(), box_image(), ctx, key);
  sync_box_flag();
  switch (r) {
    case BoxKeyResult::NotBoxKey:
      return -1;
    case BoxKeyResult::ZoomIn:
      return zoom(false);
    case BoxKeyResult::ZoomOut:
      return zoom(true);
    case BoxKeyResult::Handled:
      break;
  }
  if (had_box && !box().active()) {
    // PageDown on a full-size box: the box goes and the displayed corners return.
    remove_zoom_box(box(), image_desc, display());
    form_precise_corners(false);
    display().present();
  }
  // Enter with no box to apply is handed back as not ours, so the caller can give it another
  // meaning.
  if (!had_box && (key == KEY_ENTER || key == KEY_KEYPAD_ENTER || key == KEY_CTRL_ENTER ||
                   key == KEY_CTRL_KEYPAD_ENTER))
    return -1;
  return CMD_HANDLED;
}

int colour_command(int key) {
  DisplayDriver& screen = display();
  if (key == 'e') {
    if (screen.colors() < 16 || is_disk_video_active() || !screen.palette_readable()) {
      screen.show_message("The palette editor needs 16 colours or more");
      screen.present();
      return CMD_HANDLED_NO_BOX;
    }
    palette_after_change(edit_palette(screen, loop_state.palette_keep));
    return CMD_HANDLED_NO_BOX;
  }
  // '+' and '-' start cycling in a direction; 'c' enters with 0.
  const int direction = key == '+' ? 1 : key == '-' ? -1 : 0;
  // The limit from the settings is used only when no positive count is held, so a count kept from
  // earlier cycling survives.
  if (loop_state.palette_keep.refresh_count <= 0)
    loop_state.palette_keep.refresh_count = palette_settings.cycle_limit;
  palette_after_change(cycle_palette(screen, direction, image_desc.cycle_low, image_desc.cycle_high,
                                     loop_state.palette_keep));
  return CMD_HANDLED_NO_BOX;
}

bool zoom_box_shown() {
  return box().active();
}

void redraw_zoom_box() {
  if (!box().active()) return;
  update_zoom_box(box(), box_image(), image_desc, &display());
  // Follows update_zoom_box so that the precise corners are formed from the box as just updated.
  form_precise_corners(false);
  display().present();
}

void hide_zoom_box_outline() {
  erase_zoom_box(box(), display());
}

void show_zoom_box_outline() {
  if (box().active()) draw_zoom_box(box(), box_image(), display());
}

void drop_zoom_box() {
  // The outline is erased before the width is cleared, while the box still describes what was
  // drawn.
  erase_zoom_box(box(), display());
  box().width = 0;
  sync_box_flag();
}

void keep_displayed_corners() {
  box().displayed = corners_of(image_desc);
  // Starts as false so that the precise copy counts only if keep reports success; otherwise
  // form_precise_corners leaves the description alone.
  box().precise_valid = false;
  const PreciseCornerOps& ops = precise_corner_ops();
  if (image_state.bf_math && ops.keep != nullptr)
    box().precise_valid = ops.keep(image_desc, box().precise_displayed);
}

// The first source that applies wins and the rest are not tried.
void apply_mode_palette(DisplayDriver& screen, bool disk_video) {
  if (loop_state.palette_saved) {
    screen.load_palette(loop_state.saved_palette);
    return;
  }
  if (palette_settings.preloaded != 0) {
    screen.load_palette(palette_settings.palette);
    // The palette is read back from the screen, so the copy kept for cycling and editing is the
    // one the display holds.
    loop_state.palette_keep.saved_palette = screen.palette();
    loop_state.palette_keep.saved_valid = true;
    return;
  }
  if (palette_settings.map_given != 0 && palette_settings.map_name[0] != '\0') {
    Palette p = screen.palette();
    // A result of 0 means the map was loaded. If it fails, the mode's own palette stays and the
    // default map is not tried either.
    if (load_map_file(palette_settings.map_name.data(), p) == 0) {
      screen.load_palette(p);
      palette_settings.source = PALETTE_MAP;
    }
    return;
  }
  if (disk_video && screen.colors() == 256) {
    Palette p = screen.palette();
    if (load_map_file("default", p) == 0) screen.load_palette(p);
  }
}

void install_explore_services() {
  install_precise_zoom();
  program_settings().services.load_map_file = load_map_file_service;
  set_cycle_services(CycleServices{prompt_line});
}

}  // namespace kal
