// The evolver's forms: "Evolution Mode Options" (Ctrl-E) and the gene screen "Variable tweak
// central" behind its F6.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extras/evolver_run.h"
#include "platform/key_codes.h"
#include "ui/screens.h"
#include "video/display.h"

namespace kal {

namespace {

// Two modal forms edit the evolver's settings: one holds the general options, the other the
// mutation mode of each gene. Settings are turned into text fields, the dialog changes the texts,
// and they are read back into a copy. A function key alters that copy and shows the form again,
// while Enter stores it in the program's evolver settings and Escape drops it. The gene form works
// on the copy held by the options form, so its result reaches the program only when the options
// form is accepted too.
constexpr int KEY_F2 = KEY_F1 + 1, KEY_F3 = KEY_F1 + 2, KEY_F4 = KEY_F1 + 3, KEY_F6 = KEY_F1 + 5;
constexpr size_t LABEL_WIDTH = 48;

std::string number_text(double v) {
  char buffer[64];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    if (std::strtod(buffer, nullptr) == v) break;
  }
  return buffer;
}

std::string yes_no(bool on) {
  return on ? "yes" : "no";
}

// Looks at the first letter only, so "y" and "yes" mean the same. When it returns false, out is
// left as it was.
bool read_yes_no(const std::string& text, bool& out) {
  if (text.empty()) return false;
  const char c = text[0];
  if (c == 'y' || c == 'Y') return out = true, true;
  if (c == 'n' || c == 'N') return out = false, true;
  return false;
}

// The whole text must be a number: "3x" and "2 " fail because strtod stops before the end, and
// "inf" and "nan" fail the finite test. out is written only on success.
bool read_number(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// These are positions in the vector built by option_fields and are used by read_option_fields to
// index it, so the two orders must change together.
enum OptionField {
  F_EVOLVE,
  F_GRID,
  F_BOX,
  F_RANGE_X,
  F_OFFSET_X,
  F_RANGE_Y,
  F_OFFSET_Y,
  F_FIDDLE,
  F_REDUCTION,
  F_GROUT,
  OPTION_FIELDS
};

std::vector<FormField> option_fields(const EvolverSettings& ev) {
  auto text = [](const char* label, std::string value, size_t length) {
    return FormField{FormField::TEXT, label, std::move(value), length, LABEL_WIDTH};
  };
  // Same order as OptionField. The last entry is inverted: the stored bit means no grout, so "yes"
  // is shown when the bit is clear.
  std::vector<FormField> f = {
      text("Evolution mode? (no for full screen)", yes_no(evolver_grid_on(ev)), 3),
      {FormField::INTEGER, "Image grid size (odd numbers only)", std::to_string(ev.grid_size), 3,
       LABEL_WIDTH},
      text("Show parameter zoom box?", yes_no(ev.evolving & EVOLVE_PARAM_BOX), 3),
      text("x parameter range (across screen)", number_text(ev.range_x), 24),
      text("x parameter offset (left hand edge)", number_text(ev.new_offset_x), 24),
      text("y parameter range (up screen)", number_text(ev.range_y), 24),
      text("y parameter offset (lower edge)", number_text(ev.new_offset_y), 24),
      text("Max random mutation", number_text(ev.fiddle), 24),
      text("Mutation reduction factor (between generations)", number_text(ev.fiddle_reduction), 24),
      text("Grouting? ", yes_no(!(ev.evolving & EVOLVE_NO_GROUT)), 3),
  };
  // Notes come after the input fields so that they do not shift the positions named by
  // OptionField.
  f.push_back({FormField::NOTE, "", "", 0});
  f.push_back({FormField::NOTE, "Press F4 to reset view parameters to defaults.", "", 0});
  f.push_back({FormField::NOTE, "Press F2 to halve mutation levels, F3 to double them", "", 0});
  f.push_back({FormField::NOTE, "Press F6 to control which parameters are varied", "", 0});
  return f;
}

// The form's values into the settings; the labels of the fields that could not be read.
std::string read_option_fields(const std::vector<FormField>& f, EvolverSettings& ev,
                               int screen_width) {
  // Each rejected label starts with its own line break, so the list can be appended directly to a
  // message; an empty string means that everything was read.
  std::string bad;
  auto reject = [&](int i) { bad += "\n  " + f[static_cast<size_t>(i)].label; };
  // Sets the bit when the answer equals set_when_yes and clears it otherwise. For grouting, "yes"
  // compared with false gives false, so EVOLVE_NO_GROUT is cleared.
  auto flag = [&](int i, int16_t bit, bool set_when_yes) {
    bool yes = false;
    if (!read_yes_no(f[static_cast<size_t>(i)].value, yes)) return reject(i);
    const bool set = yes == set_when_yes;
    ev.evolving = static_cast<int16_t>(set ? ev.evolving | bit : ev.evolving & ~bit);
  };
  flag(F_EVOLVE, EVOLVE_ON, true);
  flag(F_BOX, EVOLVE_PARAM_BOX, true);
  flag(F_GROUT, EVOLVE_NO_GROUT, false);
  double grid = 0;
  // The division is done first and | 1 then makes the result odd: a width of 640 gives 32, then
  // 33. Very narrow screens still allow a grid of 3.
  const int largest = std::max(3, screen_width / 20 | 1);
  // The range is tested on the double before it is cast, so a huge entry is never converted to
  // int. A fraction such as 7.5 fails because its cast, 7, differs from it.
  if (read_number(f[F_GRID].value, grid) && grid >= 3 && grid <= largest &&
      static_cast<int>(grid) == grid && static_cast<int>(grid) % 2 == 1)
    ev.grid_size = static_cast<int16_t>(grid);
  else
    reject(F_GRID);
  auto number = [&](int i, double& out) {
    double v = 0;
    if (read_number(f[static_cast<size_t>(i)].value, v))
      out = v;
    else
      reject(i);
  };
  number(F_RANGE_X, ev.range_x);
  number(F_OFFSET_X, ev.new_offset_x);
  number(F_RANGE_Y, ev.range_y);
  number(F_OFFSET_Y, ev.new_offset_y);
  number(F_FIDDLE, ev.fiddle);
  number(F_REDUCTION, ev.fiddle_reduction);
  return bad;
}

// "Variable tweak central": each gene's mode by name; F2 all "no", F3 all on ("x"), F4 all
// random. False when left with Escape.
bool gene_screen(EvolverSettings& ev) {
  // A working copy, so that Escape leaves ev untouched although the typed modes are read in each
  // round.
  std::array<int16_t, GENE_COUNT> modes;
  std::copy(std::begin(ev.modes), std::end(ev.modes), modes.begin());
  const int keys[] = {KEY_F2, KEY_F3, KEY_F4};
  for (;;) {
    std::vector<FormField> f;
    // Gene g is field g; the reading loop below relies on this, so the notes have to follow the
    // genes.
    for (int g = 0; g < GENE_COUNT; ++g)
      f.push_back({FormField::TEXT, EVOLVER_GENES[g].name,
                   MUTATION_MODE_NAMES[modes[static_cast<size_t>(g)]], 6, 24});
    f.push_back({FormField::NOTE, "Modes: no, x, y, x+y, x-y, random, spread", "", 0});
    f.push_back({FormField::NOTE, "F2 all off, F3 all on, F4 all random", "", 0});
    int key = 0;
    const bool accepted = form_dialog("Variable tweak central", f, keys, key);
    std::string bad;
    for (int g = 0; g < GENE_COUNT; ++g) {
      const std::string& typed = f[static_cast<size_t>(g)].value;
      // Names must match exactly, including case. An unknown name leaves the gene's former mode in
      // place, and that mode is shown in the next round.
      int mode = -1;
      for (int m = 0; m < MUTATION_MODE_COUNT; ++m)
        if (typed == MUTATION_MODE_NAMES[m]) mode = m;
      if (mode < 0)
        bad += "\n  " + std::string(EVOLVER_GENES[g].name) + ": " + typed;
      else
        modes[static_cast<size_t>(g)] = static_cast<int16_t>(mode);
    }
    // Tested before accepted and bad, because these keys replace every mode and make unreadable
    // entries irrelevant.
    if (key == KEY_F2 || key == KEY_F3 || key == KEY_F4) {
      const int16_t all = key == KEY_F2 ? MUTATE_NONE : key == KEY_F3 ? MUTATE_X : MUTATE_RANDOM;
      modes.fill(all);
      continue;
    }
    if (!accepted) return false;
    if (!bad.empty()) {
      message_box(0, "These modes are not known (no, x, y, x+y, x-y, random, spread):" + bad);
      continue;
    }
    std::copy(modes.begin(), modes.end(), ev.modes);
    return true;
  }
}

}  // namespace

// Returns false on Escape with the program's settings unchanged, true once the edited ones are
// stored.
bool evolver_options_screen() {
  EvolverSettings& ev = program_evolver();
  EvolverSettings edit = ev;
  // Ranges centred on the first two parameters when the flags ask for it.
  if (edit.evolving & EVOLVE_PARAM_RANGES) {
    // With a parameter of 0.5 and a fiddle of 2, the range is 4 and the offset -1.5, so the axis
    // runs from -1.5 to 2.5 around 0.5.
    edit.range_x = edit.range_y = 2 * edit.fiddle;
    edit.new_offset_x = image_desc.params[0] - edit.fiddle;
    edit.new_offset_y = image_desc.params[1] - edit.fiddle;
  }
  const int screen_width = display().screen_width();
  const int keys[] = {KEY_F2, KEY_F3, KEY_F4, KEY_F6};
  std::vector<FormField> fields = option_fields(edit);
  for (;;) {
    int key = 0;
    const bool accepted = form_dialog("Evolution Mode Options", fields, keys, key);
    // A function key also ends the dialog but leaves its code in key, so only a refusal without a
    // key counts as Escape.
    if (!accepted && key == 0) return false;
    // Read into a second copy: one unreadable field discards the entire round, and the function
    // key that ended it is not acted on.
    EvolverSettings typed = edit;
    const std::string bad = read_option_fields(fields, typed, screen_width);
    if (!bad.empty()) {
      message_box(0, "These values could not be used and were kept as they were:" + bad);
      fields = option_fields(edit);
      continue;
    }
    edit = typed;
    if (key == KEY_F2 || key == KEY_F3) {
      const double factor = key == KEY_F2 ? 0.5 : 2.0;
      const double rx = edit.range_x * factor, ry = edit.range_y * factor;
      edit.fiddle *= factor;
      // Keeps the centre of the range fixed while its width changes: halving range 2 at offset -1
      // gives range 1 at offset -0.5, both centred on 0. The old range is needed here, so it is
      // replaced only afterwards.
      edit.new_offset_x += edit.range_x * 0.5 - rx * 0.5;
      edit.new_offset_y += edit.range_y * 0.5 - ry * 0.5;
      edit.range_x = rx, edit.range_y = ry;
    } else if (key == KEY_F4) {
      // Only the ranges, offsets and mutation levels are reset; the flags, grid size and gene
      // modes of edit stay.
      const EvolverSettings defaults;
      edit.range_x = defaults.range_x, edit.range_y = defaults.range_y;
      edit.new_offset_x = defaults.new_offset_x, edit.new_offset_y = defaults.new_offset_y;
      edit.fiddle = defaults.fiddle, edit.fiddle_reduction = defaults.fiddle_reduction;
    } else if (key == KEY_F6) {
      // The result can be ignored, since Escape there leaves edit as it was.
      gene_screen(edit);
    }
    // After a function key the texts no longer match edit, so they are rebuilt and the form is
    // shown again; only Enter goes on to store.
    if (key != 0) {
      fields = option_fields(edit);
      continue;
    }
    // Must be read before ev is overwritten, because the test below looks for the grid going from
    // off to on.
    const bool was_on = evolver_grid_on(ev);
    ev = edit;
    // The next generation's offsets are the ones typed; the selection starts at the centre.
    ev.grid_x = ev.grid_y = static_cast<int16_t>(grid_half(ev));
    if (!was_on && evolver_grid_on(ev)) image_desc.view_window = 1;
    return true;
  }
}

}  // namespace kal
