// The options screens and the type list: forms whose fields are keywords, applied through the
// parameter reader as the command line applies them, so that a value typed here means what it
// means there.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/function_table.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "params/param_writer.h"
#include "params/params.h"
#include "platform/key_codes.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "ui/screens.h"
#include "video/display.h"

namespace kal {

namespace {

// Current settings are shown as editable text, and what the user typed is handed to parse_argument
// as keyword=value, so the checking of values is left to the reader. The basic and extended forms
// send just the fields that changed, one keyword each, whereas the view window and the type's
// parameters are joined with slashes into one argument. options_screen picks the form by its
// letter and reports -1 when it was left. The type list is separate: it builds a sorted list of
// the visible types, lets the user search it and returns the chosen type without changing any
// settings.
std::string number_text(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  // Seventeen digits reproduce any finite double, so this text is the fallback when no shorter one
  // below reads back equal.
  std::string text = buffer;
  // The shortest text that reads back as the same value.
  for (int digits = 1; digits < 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    if (std::strtod(buffer, nullptr) == v) return buffer;
  }
  return text;
}

std::string yes_no(bool on) {
  return on ? "yes" : "no";
}

// Builds the slash-separated form of a multi-part value: "1" and "2" give "1/2".
std::string join(std::initializer_list<std::string> items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : "/") + item;
  return out;
}

// Prefers the keyword's name for a special value and shows a plain number when there is none.
std::string inside_text(int v) {
  const char* name = inside_keyword_value(v);
  return name != nullptr ? name : std::to_string(v);
}

std::string outside_text(int v) {
  // Tested before the name lookup, so this value is shown as "iter" whatever the lookup would
  // give.
  if (v == OUTSIDE_ITER) return "iter";
  const char* name = outside_keyword_value(v);
  return name != nullptr ? name : std::to_string(v);
}

// The position in NAMES is the stored number, so the order must not change. Numbers outside 0 to 6
// are shown as "mod".
std::string bailout_test_text(int v) {
  static const char* const NAMES[] = {"mod", "real", "imag", "or", "and", "manh", "manr"};
  return v >= 0 && v <= 6 ? NAMES[v] : "mod";
}

// Three values have words; any other is shown as its number, so 50 gives "50". periodicity_text
// follows the same pattern but has "show" for -1.
std::string log_map_text(int32_t v) {
  if (v == 0) return "no";
  if (v == 1) return "yes";
  if (v == -1) return "old";
  return std::to_string(v);
}

std::string periodicity_text(int v) {
  if (v == 0) return "no";
  if (v == 1) return "yes";
  if (v == -1) return "show";
  return std::to_string(v);
}

// value keeps the text first shown, so that run_keyword_form can tell whether the user changed it.
// A max_length of 0 marks an entry that is left out of an ordinary form, and an empty keyword one
// that is not sent on its own.
struct KeywordField {
  std::string label;
  std::string keyword;
  std::string value;
  size_t max_length = 40;
};

// The order here is both the order on screen and the order in which changed keywords are applied.
std::vector<KeywordField> basic_fields(const Settings& s) {
  const ImageDescription& d = s.desc;
  return {
      {"Passes (1,2,3,g,b,t,d)", "passes", std::string(1, d.scan_mode), 2},
      {"Floating point", "float", yes_no(d.float_flag != 0), 3},
      {"Maximum iterations", "maxiter", std::to_string(d.max_iter), 10},
      {"Inside colour", "inside", inside_text(d.inside), 12},
      {"Outside colour", "outside", outside_text(d.outside), 12},
      {"Bailout (0: the type's)", "bailout", std::to_string(d.bailout), 10},
      {"Bailout test", "bailoutest", bailout_test_text(d.bailout_test), 5},
      {"Periodicity (no,yes,show,n)", "periodicity", periodicity_text(d.periodicity), 6},
      {"Log map (no,yes,old,n)", "logmap", log_map_text(d.log_map), 10},
      {"Biomorph colour (-1 off)", "biomorph", std::to_string(d.biomorph), 6},
      {"Decomposition (0 off)", "decomp", std::to_string(d.decomp[0]), 6},
      {"Fill colour (-1 off)", "fillcolor", std::to_string(d.fill_color), 6},
      {"Save file name", "savename", s.run.save_name.data(), 40},
      {"Overwrite files", "overwrite", yes_no(s.run.overwrite != 0), 3},
      {"Autosave minutes (0 off)", "savetime", std::to_string(s.run.save_time), 6},
  };
}

std::vector<KeywordField> extended_fields(const Settings& s) {
  const ImageDescription& d = s.desc;
  // The entry at index 1 is a placeholder that options_screen overwrites by position, so it has to
  // remain second. An inactive inversion is shown as "0" instead of three numbers, and an unset
  // initial orbit as empty text.
  return {
      {"Finite attractor", "finattract", yes_no(d.finite_attractor != 0), 3},
      {"Potential max colour", "", "", 0},  // replaced below
      {"Distance estimator (0 off)", "distest",
       join({std::to_string(d.dist_est), std::to_string(d.dist_est_width)}), 16},
      {"Inversion radius/x/y (0 off)", "invert",
       d.invert != 0 ? join({number_text(d.inversion[0]), number_text(d.inversion[1]),
                             number_text(d.inversion[2])})
                     : "0",
       40},
      {"Initial orbit (re/im, pixel)", "initorbit",
       d.init_orbit_mode == 2   ? "pixel"
       : d.init_orbit_mode == 1 ? join({number_text(d.init_orbit.re), number_text(d.init_orbit.im)})
                                : "",
       40},
      {"Proximity (epscross, fmod)", "proximity", number_text(d.proximity), 20},
      {"Colour cycling range", "cyclerange",
       join({std::to_string(d.cycle_low), std::to_string(d.cycle_high)}), 8},
      {"Random seed", "rseed", std::to_string(d.rseed), 6},
  };
}

std::vector<KeywordField> view_fields(const Settings& s) {
  const ImageDescription& d = s.desc;
  // The order after the first entry is the order of the items in the viewwindows value. Those
  // entries have no keyword because they are sent together.
  return {
      {"View window", "viewwindows", "", 0},  // the whole value, built from the fields below
      {"Reduction factor", "", number_text(d.view_reduction), 10},
      {"Final aspect ratio", "", number_text(d.final_aspect), 10},
      {"Crop to the screen", "", yes_no(d.view_crop != 0), 3},
      {"Width (0: from the reduction)", "", std::to_string(d.view_x_dots), 6},
      {"Height (0: from the aspect)", "", std::to_string(d.view_y_dots), 6},
  };
}

// Shows the fields, and on Enter applies those that changed; the number of keywords applied,
// or -1 when the user left with Escape.
int run_keyword_form(std::string_view heading, std::vector<KeywordField>& fields,
                     Settings& settings, bool view_window_form = false) {
  std::vector<FormField> form;
  for (const KeywordField& f : fields) {
    // Skipping an entry makes form shorter than fields, so an ordinary form cannot use one index
    // for both.
    if (f.max_length == 0 && !view_window_form) continue;
    if (f.max_length == 0) {
      form.push_back(
          {FormField::TEXT, "View window on", yes_no(settings.desc.view_window != 0), 3});
      continue;
    }
    form.push_back({FormField::TEXT, f.label, f.value, f.max_length});
  }
  if (!form_dialog(heading, form)) return -1;
  int applied = 0;
  if (view_window_form) {
    // One keyword of five items; off when the first field says no.
    const bool on = !form[0].value.empty() && (form[0].value[0] == 'y' || form[0].value[0] == 'Y');
    bool changed = false;
    // The view form skips no entry, so form[i] and fields[i] belong together here. The first is
    // compared with the setting itself, since its field holds no text.
    for (size_t i = 0; i < form.size(); ++i)
      changed = changed || form[i].value !=
                               (i == 0 ? yes_no(settings.desc.view_window != 0) : fields[i].value);
    if (!changed) return 0;
    // Only the switch is cleared; sizes typed in the same round are not stored.
    if (!on) {
      settings.desc.view_window = 0;
      return 1;
    }
    std::string value;
    // Starts at 1 to leave out the yes/no switch. Entries 2, 0.75, yes, 0 and 0 give
    // "2/0.75/yes/0/0".
    for (size_t i = 1; i < form.size(); ++i) value += (i > 1 ? "/" : "") + form[i].value;
    return parse_argument(settings, "viewwindows=" + value, PARSE_COMMAND_LINE) >= 0 ? 1 : 0;
  }
  // Counts the fields actually shown. It has to advance before the unchanged test below, or later
  // texts would be paired with the wrong keywords.
  size_t k = 0;
  for (const KeywordField& f : fields) {
    if (f.max_length == 0) continue;
    const std::string& typed = form[k++].value;
    if (typed == f.value || f.keyword.empty()) continue;
    // Emptying this field is how the initial orbit is turned off; it is set directly instead of
    // sending an empty value to the reader.
    if (typed.empty() && f.keyword == "initorbit") {
      settings.desc.init_orbit_mode = 0;
      ++applied;
      continue;
    }
    // A refused value is just not counted; keywords applied before it stay in force, and the later
    // ones are still tried.
    if (parse_argument(settings, f.keyword + "=" + typed, PARSE_COMMAND_LINE) >= 0) ++applied;
  }
  return applied;
}

}  // namespace

// Returns the number of keywords applied, 0 if nothing changed, or -1 after Escape. Any letter
// other than x, y and v opens the parameters of the current type, whose true or false becomes 1 or
// -1 instead of a count.
int options_screen(int which, Settings& settings) {
  std::vector<KeywordField> fields;
  switch (which) {
    case 'x':
      fields = basic_fields(settings);
      return run_keyword_form("Basic Options", fields, settings);
    case 'y': {
      fields = extended_fields(settings);
      const ImageDescription& d = settings.desc;
      // Fills the placeholder left by extended_fields; this must happen before the form runs,
      // because an entry of length 0 would not be shown.
      fields[1] = {"Potential max/slope/bailout", "potential",
                   join({number_text(d.pot_params[0]), number_text(d.pot_params[1]),
                         number_text(d.pot_params[2])}),
                   30};
      return run_keyword_form("Extended Options", fields, settings);
    }
    case 'v':
      fields = view_fields(settings);
      return run_keyword_form("View Window Options", fields, settings, true);
    default:
      return type_parameter_screen(settings) ? 1 : -1;
  }
}

// Shows the named parameters first and the functions after them. Returns false after Escape, when
// there is nothing to edit, or when the reader refuses a value.
bool type_parameter_screen(Settings& settings) {
  ImageDescription& d = settings.desc;
  const int type = d.fractal_type;
  std::vector<FormField> form;
  // Maps a form row to its parameter number, since parameters without a name get no row.
  std::vector<int> param_index;
  for (int i = 0; i < NUM_PARAMS; ++i) {
    const std::string_view name = param_name(type, i);
    if (name.empty()) continue;
    form.push_back(
        {FormField::TEXT, std::string(param_prompt(name)), number_text(d.params[i]), 24});
    param_index.push_back(i);
  }
  const int functions = function_count(type);
  for (int k = 0; k < functions; ++k)
    form.push_back({FormField::TEXT, "Function fn" + std::to_string(k + 1),
                    function_table[d.trig_index[k]].name, 6});
  if (form.empty()) {
    message_box(0, "This type has no parameters of its own.");
    return false;
  }
  std::string heading = "Parameters for fractal type " + std::string(visible_type_name(type));
  if (!form_dialog(heading, form)) return false;
  std::string params;
  // The params value is positional, so gaps must be filled. The number of slashes plus one is the
  // number of items so far. With rows for parameters 0 and 2, the first adds item 0; the second
  // finds one item, which is less than 2, adds the current parameter 1 and then its own text.
  for (size_t i = 0; i < param_index.size(); ++i) {
    // Parameters up to the last one the type names, the ones between kept.
    while (std::count(params.begin(), params.end(), '/') + (params.empty() ? 0 : 1) <
           param_index[i]) {
      const int skipped = static_cast<int>(std::count(params.begin(), params.end(), '/') +
                                           (params.empty() ? 0 : 1));
      params += (params.empty() ? "" : "/") + number_text(d.params[skipped]);
    }
    params += (params.empty() ? "" : "/") + form[i].value;
  }
  bool ok = true;
  // Nothing was written to the settings until here, so the gap values above were still the old
  // ones.
  if (!params.empty()) ok = parse_argument(settings, "params=" + params, PARSE_COMMAND_LINE) >= 0;
  if (functions > 0) {
    std::string list;
    for (int k = 0; k < functions; ++k)
      list += (k ? "/" : "") + form[param_index.size() + static_cast<size_t>(k)].value;
    // The call stands before ok, so the functions are applied even if the parameters were refused;
    // either failure makes the result false.
    ok = parse_argument(settings, "function=" + list, PARSE_COMMAND_LINE) >= 0 && ok;
  }
  return ok;
}

// Describes each visible type by the prompts of its first four parameters and its number of
// functions, with a semicolon between the two parts when both exist.
std::vector<TypeListItem> type_list_items() {
  std::vector<TypeListItem> items;
  for (int t = 0; t < FRACTAL_TYPE_COUNT; ++t) {
    if (is_hidden_type(t)) continue;
    std::string about;
    for (int i = 0; i < 4; ++i) {
      const std::string_view name = param_name(t, i);
      if (name.empty()) continue;
      about += (about.empty() ? "" : ", ") + std::string(param_prompt(name));
    }
    const int functions = function_count(t);
    if (functions > 0)
      about += (about.empty() ? "" : "; ") + std::to_string(functions) +
               (functions == 1 ? " function" : " functions");
    // The type number travels with the item, because after sorting the position in the list no
    // longer tells it.
    items.push_back({t, std::string(visible_type_name(t)), about});
  }
  std::sort(items.begin(), items.end(),
            [](const TypeListItem& a, const TypeListItem& b) { return a.name < b.name; });
  return items;
}

// Returns the number of the chosen type, or -1 when the list is left without a choice. The
// highlight starts on current_type, or on the first item if that type is not listed.
int type_list(int current_type) {
  const std::vector<TypeListItem> items = type_list_items();
  const int count = static_cast<int>(items.size());
  int current = 0;
  for (int i = 0; i < count; ++i)
    if (items[static_cast<size_t>(i)].type == current_type) current = i;
  std::string typed;
  DisplayDriver& d = display();
  const bool was_text = d.in_text_mode();
  // Five rows are taken: title, search line and a blank above the list, a blank and the key hints
  // below it. The list therefore starts at row 3.
  const int rows = TEXT_ROWS - 5;
  int result = -1;
  for (;;) {
    // Keeps the highlight in the middle where possible. With 100 types and 20 rows, item 50 gives
    // top 40, while item 95 is held at 80 so that the last page stays full. The inner max keeps
    // the upper bound from falling below 0 for a short list.
    const int top = std::clamp(current - rows / 2, 0, std::max(0, count - rows));
    d.clear_text_screen();
    d.put_text(0, 2, "Select a Fractal Type", 0x0F);
    d.put_text(1, 2, typed.empty() ? "type the first letters to find a type" : "find: " + typed,
               0x07);
    for (int r = 0; r < rows && top + r < count; ++r) {
      const TypeListItem& item = items[static_cast<size_t>(top + r)];
      char line[TEXT_COLS + 1];
      std::snprintf(line, sizeof line, "%-16s %s", item.name.c_str(), item.about.c_str());
      d.put_text(r + 3, 2, std::string(line).substr(0, TEXT_COLS - 4),
                 top + r == current ? 0x70 : 0x07);
    }
    d.put_text(TEXT_ROWS - 1, 2, "Arrows to move, Enter to choose, Escape to go back, F1 for help",
               0x07);
    d.text_mode();
    d.present();
    int text_row = -1, text_col = -1;
    int key = wait_for_key_or_click(text_row, text_col);
    // Clicks above or below the list, or on an empty row after the last type, are ignored. A valid
    // one moves the highlight and is then handled as Enter.
    if (key == KEY_CLICK) {
      // A click on a type chooses it.
      if (text_row < 3 || text_row >= 3 + rows || top + text_row - 3 >= count) continue;
      current = top + text_row - 3;
      key = KEY_ENTER;
    }
    if (key == KEY_ESC || key == 0 || key == KEY_QUIT) break;
    if (key == KEY_ENTER || key == KEY_KEYPAD_ENTER) {
      result = count > 0 ? items[static_cast<size_t>(current)].type : -1;
      break;
    }
    if (key == KEY_UP)
      current = std::max(0, current - 1);
    else if (key == KEY_DOWN)
      current = std::min(count - 1, current + 1);
    else if (key == KEY_PAGE_UP)
      current = std::max(0, current - rows);
    else if (key == KEY_PAGE_DOWN)
      current = std::min(count - 1, current + rows);
    else if (key == KEY_HOME)
      current = 0;
    else if (key == KEY_END)
      current = count - 1;
    else if (key == KEY_F1)
      help_screen(HelpTopic::TYPE_LIST);
    else if (key == KEY_BACKSPACE) {
      // Shortens the search text without moving the highlight; the next typed character searches
      // again.
      if (!typed.empty()) typed.pop_back();
    } else if (key > 32 && key < 127) {
      // Typed letters are made lower case but the names are not, so the search finds names written
      // in lower case. Space is excluded by the range.
      typed += static_cast<char>(std::tolower(key));
      for (int i = 0; i < count; ++i)
        if (items[static_cast<size_t>(i)].name.rfind(typed, 0) == 0) {
          // The items are sorted, so this is the alphabetically first name with that beginning.
          // Without a match the highlight stays where it is.
          current = i;
          break;
        }
    }
  }
  if (!was_text) {
    d.graphics_mode();
    d.present();
  }
  return result;
}

}  // namespace kal
