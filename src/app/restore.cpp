// The video mode a loaded image is shown in, and how the image is fitted to it.
#include "app/restore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "app/main_loop.h"
#include "core/image_description.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "platform/key_codes.h"
#include "video/display.h"
#include "video/video_table.h"

namespace kal {

namespace {

// Finds a video mode for a loaded image and works out how the image fills it. choose_video_mode
// drives the rest: it copies the loaded table, looks for a preselected entry, and sorts the
// entries by the flag words of fit_flags. It then takes an entry by itself or lets mode_list ask
// the user. The choice becomes an index into video_tables.builtin, and only after that does
// fit_image turn the mode's size into pixel skipping or a view window. The functions outside
// choose_video_mode and mode_list work purely on their arguments.
constexpr double SCREEN_ASPECT = 0.75;

// A colour count of zero in the table stands for 256, so compare counts through this function and
// not through the field.
int colors_of(const VideoModeEntry& e) {
  return e.colors == 0 ? 256 : e.colors;
}
bool is_disk(const VideoModeEntry& e) {
  return e.driver_number() == DISK_VIDEO_DRIVER;
}

// Without a recorded size the image's own size stands in, so the "saved" and the plain size flags
// then agree.
int saved_width(const RestoreInfo& info) {
  return info.saved_width > 0 ? info.saved_width : info.width;
}
int saved_height(const RestoreInfo& info) {
  return info.saved_height > 0 ? info.saved_height : info.height;
}

std::string trimmed(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// The physical height to width ratio. An image with the proportions of the mode gives 0.75; 640 x
// 480 shown with 320 x 200 pixels gives 0.75 * 0.75 * 1.6 = 0.9, so it looks taller.
double screen_aspect(int w, int h, int screen_w, int screen_h) {
  if (w <= 0 || screen_h <= 0) return SCREEN_ASPECT;
  return SCREEN_ASPECT * (static_cast<double>(h) / w) * (static_cast<double>(screen_w) / screen_h);
}

// The result is compared as a plain number by ordered_modes, so the bit values are the ranking:
// one high flag outweighs all lower ones together. Leaving out FIT_NOT_CHOSEN, the highest bit,
// puts the preselected entry first.
uint16_t fit_flags(const VideoModeEntry& e, const RestoreInfo& info, bool preselected) {
  uint16_t f = preselected ? 0 : FIT_NOT_CHOSEN;
  if (e.key == 0) f |= FIT_NO_KEY;
  if (is_disk(e)) {
    f |= FIT_DISK;
    if (e.width != info.width || e.height != info.height) f |= FIT_DISK_NOT_EXACT;
  }
  // Too small on either axis wins over too large on the other: for a 640 x 480 image a mode of 800
  // x 400 counts as smaller.
  if (e.width < saved_width(info) || e.height < saved_height(info))
    f |= FIT_SMALLER_THAN_SAVED;
  else if (e.width > saved_width(info) || e.height > saved_height(info))
    f |= FIT_LARGER_THAN_SAVED;
  if (e.width < info.width || e.height < info.height)
    f |= FIT_SMALLER;
  else if (e.width > info.width || e.height > info.height)
    f |= FIT_LARGER;
  if (colors_of(e) < info.colors) f |= FIT_FEWER_COLORS;
  if (colors_of(e) > info.colors) f |= FIT_MORE_COLORS;
  // The shape is judged only where the image fits unreduced, since fit_image picks new proportions
  // when it skips pixels. A deviation of up to two percent passes.
  if (!is_disk(e) && !(f & FIT_SMALLER) && info.aspect > 0) {
    double a = screen_aspect(info.width, info.height, e.width, e.height);
    if (std::fabs(a - info.aspect) > 0.02 * info.aspect) f |= FIT_ASPECT;
  }
  return f;
}

// The flags about the saved size, the key and disk video have no letter, so an entry can rank low
// and still show an empty column.
std::string fit_letters(uint16_t f) {
  std::string s;
  if (f & (FIT_SMALLER | FIT_FEWER_COLORS | FIT_ASPECT)) s += '*';
  if (f & FIT_SMALLER) s += 'R';
  if (f & FIT_FEWER_COLORS) s += 'C';
  if (f & FIT_ASPECT) s += 'A';
  if (f & FIT_LARGER) s += 'v';
  if (f & FIT_MORE_COLORS) s += 'c';
  return s;
}

// Sorts indices and leaves the table alone, so the results stay valid as table positions. A
// preselected value of -1 matches no entry, and all of them then carry FIT_NOT_CHOSEN.
std::vector<int> ordered_modes(const std::vector<VideoModeEntry>& table, const RestoreInfo& info,
                               int preselected) {
  std::vector<int> order(table.size());
  std::iota(order.begin(), order.end(), 0);
  // Computed once per entry, before the sort, so that the comparison only looks values up.
  std::vector<uint16_t> flags(table.size());
  for (size_t i = 0; i < table.size(); ++i)
    flags[i] = fit_flags(table[i], info, static_cast<int>(i) == preselected);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (flags[static_cast<size_t>(a)] != flags[static_cast<size_t>(b)])
      return flags[static_cast<size_t>(a)] < flags[static_cast<size_t>(b)];
    if (table[static_cast<size_t>(a)].key != table[static_cast<size_t>(b)].key)
      return table[static_cast<size_t>(a)].key < table[static_cast<size_t>(b)].key;
    return a < b;
  });
  return order;
}

// Size and colours are not enough here: the driver number and the four register values must match
// as well, which tells apart modes that look alike.
int exact_mode(const std::vector<VideoModeEntry>& table, const RestoreInfo& info) {
  for (size_t i = 0; i < table.size(); ++i) {
    const VideoModeEntry& e = table[i];
    if (e.width == saved_width(info) && e.height == saved_height(info) &&
        colors_of(e) == info.colors && e.driver_number() == info.driver && e.ax == info.ax &&
        e.bx == info.bx && e.cx == info.cx && e.dx == info.dx)
      return static_cast<int>(i);
  }
  return -1;
}

int preselect_mode(const std::vector<VideoModeEntry>& table, const RestoreInfo& info,
                   bool making_params) {
  // When parameters are being written only the exact mode will do, so -1 is returned without
  // trying the looser match on size and colours.
  int exact = info.fractal ? exact_mode(table, info) : -1;
  if (exact >= 0 || making_params) return exact;
  for (size_t i = 0; i < table.size(); ++i) {
    const VideoModeEntry& e = table[i];
    if (e.width == saved_width(info) && e.height == saved_height(info) &&
        colors_of(e) == info.colors)
      return static_cast<int>(i);
  }
  return -1;
}

std::string mode_list_line(const VideoModeEntry& e, uint16_t flags) {
  char line[160];
  std::snprintf(line, sizeof line, "%-5s %-25s %-4s %4d %4d %3d %-25s",
                key_name_of_code(e.key).c_str(), trimmed(e.name).c_str(),
                fit_letters(flags).c_str(), e.width, e.height, colors_of(e),
                trimmed(e.comment).c_str());
  return line;
}

std::string restore_heading(const RestoreInfo& info, const std::vector<VideoModeEntry>& table,
                            int exact) {
  std::string text = info.fractal ? info.type_line : "      Non-fractal GIF";
  // Long names are cut by snprintf at the end of the buffer and cannot overrun it.
  char line[200];
  std::snprintf(line, sizeof line, "\nFile: %-44s  %d x %d x %d\n", info.file_name.c_str(),
                info.width, info.height, info.colors);
  text += line;
  if (info.fractal) {
    if (info.other_edition) text += "WinKaleidon ";
    // The release is a number in hundredths whose last digit is shown only when it is not zero:
    // 1960 gives "v19.6", and 2004 gives "v20.0" followed by "4".
    int r = info.release;
    std::snprintf(line, sizeof line, "v%d.%01d", r / 100, (r % 100) / 10);
    text += line;
    if (r % 10 != 0) text += std::to_string(r % 10);
    text += '\n';
    if (exact >= 0)
      text += mode_list_line(table[static_cast<size_t>(exact)], 0);
    else
      text += "Saved in unknown video mode.";
    text += '\n';
  }
  if (info.aspect > 0 && std::fabs(info.aspect - SCREEN_ASPECT) > 1e-6)
    text += "\nWARNING: non-standard aspect ratio; loading will change your <v>iew settings";
  return text;
}

RestoreFit fit_image(const RestoreInfo& info, int mw, int mh, bool disk_video, bool view_active,
                     float view_reduction, int view_x_dots, bool completed) {
  RestoreFit fit;
  fit.width = info.width;
  fit.height = info.height;
  // A view window is already in use and the image fills the mode exactly, so the image is shrunk
  // into that window. With 640 dots across and a window of 160, the reduction is 4 and every
  // fourth pixel is read.
  if (view_active && mw == info.width && mh == info.height) {
    fit.params_changed = !completed;
    double reduction = view_reduction;
    // Both operands are integers, so the quotient is cut to a whole number: 640 / 200 gives 3.
    if (view_x_dots > 0) reduction = mw / view_x_dots;
    reduction = std::floor(reduction + 0.5);
    fit.view_window = true;
    fit.view_reduction = static_cast<float>(reduction);
    // A reduction below 1 would give a negative skip, hence the lower bound of zero.
    fit.skip_x = fit.skip_y = std::max(static_cast<int>(reduction) - 1, 0);
    return fit;
  }
  if (info.width > mw || info.height > mh) {
    // Larger than the mode: read every n-th pixel, keeping the shape where that is known.
    fit.params_changed = !completed;
    // Rounding up gives the smallest steps that make the image fit: 1600 x 1200 in 640 x 480 needs
    // 3 on both axes, which leaves 534 x 400.
    int fx = std::max((info.width + mw - 1) / mw, 1), fy = std::max((info.height + mh - 1) / mh, 1);
    auto reduced = [&](int f, int size) { return (size + f - 1) / f; };
    const double fa = info.aspect;
    if (fa > 0 && !disk_video) {
      bool x_grown = false, y_grown = false;
      // Coarsens one axis at a time while that brings the shape nearer to the recorded aspect. The
      // two grown flags keep the loop to a single axis, because growing both in turn would only
      // shrink the image further.
      for (int round = 0; round < 64; ++round) {
        double a = screen_aspect(reduced(fx, info.width), reduced(fy, info.height), mw, mh);
        if (fa < a && !x_grown) {
          double a2 = screen_aspect(reduced(fx, info.width), reduced(fy + 1, info.height), mw, mh);
          // Going past the wanted aspect is accepted only if the new error ratio is under nine
          // tenths of the old one. In the 1600 x 1200 case the mirrored test below sees 0.749
          // become 1.0 with a step of 4, and stops at 3.
          if (!(a2 >= fa || fa / a2 < 0.9 * a / fa)) break;
          ++fy;
          y_grown = true;
        } else if (fa >= a && !y_grown) {
          double a2 = screen_aspect(reduced(fx + 1, info.width), reduced(fy, info.height), mw, mh);
          if (!(fa >= a2 || a2 / fa < 0.9 * fa / a)) break;
          ++fx;
          x_grown = true;
        } else {
          break;
        }
      }
    }
    fit.width = reduced(fx, info.width);
    fit.height = reduced(fy, info.height);
    fit.skip_x = fx - 1;
    fit.skip_y = fy - 1;
  }
  // The shape of the image on the screen, and a view window for an image smaller than it.
  double final_aspect = info.aspect > 0 ? info.aspect : screen_aspect(mw, mh, mw, mh);
  // Small deviations are snapped to exactly 0.75, so that rounding in the file or in the reduction
  // does not produce a nonstandard view.
  if (std::fabs(final_aspect - SCREEN_ASPECT) <= 0.02) final_aspect = SCREEN_ASPECT;
  final_aspect = std::floor(final_aspect * 1000 + 0.5) * 0.001;
  fit.final_aspect = static_cast<float>(final_aspect);
  if (fit.width == mw && fit.height == mh) return fit;
  fit.view_window = true;
  // The height in pixels of a view window one pixel wide, for this shape in this mode; at the
  // standard aspect it is simply mh / mw.
  const double m = final_aspect * mh / (SCREEN_ASPECT * mw);
  double r = 0;
  int vw = 0, vh = 0;
  if (final_aspect <= SCREEN_ASPECT) {
    // The reduction is kept in steps of 0.05, and the window size is then derived back from the
    // rounded value. A wide image is limited by its width, a tall one by its height in the other
    // branch.
    r = std::floor(20.0 * mw / fit.width + 0.5) / 20;
    vw = static_cast<int>(std::floor(mw / r + 0.5));
    vh = static_cast<int>(std::floor(vw * m + 0.5));
  } else {
    r = std::floor(20.0 * mh / fit.height + 0.5) / 20;
    vh = static_cast<int>(std::floor(mh / r + 0.5));
    vw = static_cast<int>(std::floor(vh / m + 0.5));
  }
  fit.view_reduction = static_cast<float>(r);
  // Explicit dots are needed only where the reduction does not reproduce the size. In 640 x 480,
  // an image of 320 x 240 gives a reduction of 2 and matches; 320 x 200 also gives 2 but a height
  // of 240, so its size is stored.
  if (vw != fit.width || vh != fit.height) {
    fit.view_x_dots = fit.width;
    fit.view_y_dots = fit.height;
  }
  fit.nonstandard_view = std::fabs(final_aspect - SCREEN_ASPECT) > 0.00001 || fit.view_x_dots != 0;
  return fit;
}

namespace {

// The list of modes on the text screen; the index chosen in `table`, or -1 on Escape, or
// -2 - index of the built-in table when a video-mode key was pressed.
int mode_list(const RestoreInfo& info, const std::vector<VideoModeEntry>& table,
              const std::vector<int>& order, int current, int exact) {
  // Stays at the top row when current is -1 or is not in the list.
  size_t pos = 0;
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == current) pos = i;
  for (;;) {
    DisplayDriver& d = display();
    d.clear_text_screen();
    int row = 0;
    std::string heading = restore_heading(info, table, exact);
    size_t start = 0;
    // The limit of eight heading rows leaves at least eleven rows for the list, which the
    // scrolling below depends on.
    while (start <= heading.size() && row < 8) {
      size_t end = heading.find('\n', start);
      if (end == std::string::npos) end = heading.size();
      d.put_text(row++, 1, heading.substr(start, end - start), 0x0F);
      start = end + 1;
    }
    d.put_text(++row, 1,
               "key...name......................err..xdot.ydot.clr.comment..................",
               0x0F);
    ++row;
    // At most ten entries are shown above the pointer, so it stays visible: at position 15 the
    // list starts with entry 5.
    size_t first = pos >= 10 ? pos - 10 : 0;
    for (size_t i = first; i < order.size() && row < 21; ++i, ++row) {
      const VideoModeEntry& e = table[static_cast<size_t>(order[i])];
      d.put_text(row, 1, mode_list_line(e, fit_flags(e, info, order[i] == current)),
                 i == pos ? 0x70 : 0x07);
    }
    d.put_text(21, 1, "Select a video mode.  Use the cursor keypad to move the pointer.", 0x07);
    d.put_text(22, 1, "Press ENTER for selected mode, or use a video mode function key.", 0x07);
    d.put_text(23, 1,
               std::string("Press F1 for help, ") +
                   (info.fractal ? "TAB for fractal information, " : "") + "ESCAPE to back out.",
               0x07);
    d.text_mode();
    d.present();
    int key = wait_for_key();
    if (key == KEY_ESC || key == 0 || key == KEY_QUIT) return -1;
    if (key == KEY_ENTER || key == KEY_KEYPAD_ENTER) return order.empty() ? -1 : order[pos];
    if (key == KEY_DOWN && pos + 1 < order.size()) ++pos;
    if (key == KEY_UP && pos > 0) --pos;
    // Shifted by two to stay clear of -1, which means backing out: built-in index 5 is returned as
    // -7, and the caller reverses it with the same formula.
    if (int builtin = find_video_key(0, key); builtin >= 0) return -2 - builtin;
  }
}

}  // namespace

int choose_video_mode(const RestoreInfo& info, RestoreFit& fit) {
  load_video_table(0);
  std::vector<VideoModeEntry> table;
  for (const LoadedVideoMode& m : video_tables.loaded) table.push_back(m.entry);
  const bool making_params = loop_state.param_writing_run;
  const bool batch = run_settings.batch != 0;
  int exact = info.fractal ? exact_mode(table, info) : -1;
  int chosen = preselect_mode(table, info, making_params);
  // Returns success with fit untouched, so its mode keeps the value the caller gave it.
  if (making_params && chosen < 0) return 0;
  int builtin = -1;
  // A fast restore stays in the current mode and skips the ranking and the list.
  if (run_settings.fast_restore && !run_settings.ask_video && video_tables.current_mode >= 0) {
    builtin = video_tables.current_mode;
  } else {
    auto order = ordered_modes(table, info, chosen);
    // When nothing was preselected and the user is not to be asked, the best ranked entry is
    // taken.
    if (chosen < 0 && (batch || making_params || !run_settings.ask_video) && !order.empty())
      chosen = order.front();
    if (!(chosen >= 0 && (!run_settings.ask_video || batch || making_params))) {
      int answer = mode_list(info, table, order, chosen, exact);
      if (answer == -1) return -1;
      if (answer <= -2)
        builtin = -2 - answer;
      else
        chosen = answer;
    }
    if (builtin < 0) {
      const VideoModeEntry& entry = table[static_cast<size_t>(chosen)];
      builtin = entry.key != 0 ? find_video_key(0, entry.key) : -1;
      // An entry without a usable key in the built-in table is copied to the scratch slot,
      // overwriting its previous content, so that the code after this can rely on a built-in
      // index.
      if (builtin < 0 || builtin >= SCRATCH_MODE_SLOT) {
        video_tables.builtin[SCRATCH_MODE_SLOT] = entry;
        builtin = SCRATCH_MODE_SLOT;
      }
    }
  }
  const VideoModeEntry& mode = video_tables.builtin[builtin];
  // Reads the view settings still in image_desc, so these must not be replaced before this call.
  fit = fit_image(info, mode.width, mode.height, is_disk(mode), image_desc.view_window != 0,
                  image_desc.view_reduction, image_desc.view_x_dots, info.completed);
  fit.mode = builtin;
  if (fit.nonstandard_view && !making_params && !run_settings.fast_restore && !batch)
    stop_message(0,
                 "Warning: <V>iew parameters are being set to non-standard values.\n"
                 "Remember to reset them when finished with this image!");
  return 0;
}

}  // namespace kal
