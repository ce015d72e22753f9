// The program's one settings record and the names of its parts, the resets of the image
// description and run settings, and the history record.
#include "core/image_description.h"

#include <cstring>
#include <type_traits>

#include "core/settings.h"

namespace kal {

namespace {
Settings the_settings;
}  // namespace

Settings& program_settings() {
  return the_settings;
}

// Each reference names a part of the_settings, so a change made through one of them is also seen
// through program_settings(), and the other way round.
ImageDescription& image_desc = the_settings.desc;
RunSettings& run_settings = the_settings.run;
StartupSettings& startup_settings = the_settings.startup;
ThreeDSettings& three_d_settings = the_settings.three_d;
PrintSettings& print_settings = the_settings.print;
SoundSettings& sound_settings = the_settings.sound;
AdapterSettings& adapter_settings = the_settings.adapter;
PaletteSettings& palette_settings = the_settings.palette;
ParamWriterSettings& param_writer_settings = the_settings.writer;
BrowserSettings& browser_settings = the_settings.browser;
KeyScriptSettings& key_script_settings = the_settings.key_script;
ParamFiles& param_files = the_settings.files;
ParamsState& params_state = the_settings.state;

void reset_startup_settings(StartupSettings& startup, int64_t clock_seconds,
                            const std::string& temp_dir) {
  // Only the low 16 bits of the clock are kept, so the seed can be negative: 40000 becomes -25536.
  // reset_image_description copies this value, so it must be set before a description is reset.
  startup.default_rseed = static_cast<int16_t>(clock_seconds);
  startup.temp_dir = ImageDescription::file_name(temp_dir.c_str());
}

void reset_run_settings(RunSettings& run) {
  run = RunSettings{};
}

void reset_image_description(ImageDescription& desc, const StartupSettings& startup) {
  desc = ImageDescription{};
  // Must follow the assignment above, which replaces the whole description and would wipe out the
  // seed.
  desc.rseed = startup.default_rseed;
}

void reset_run_settings() {
  reset_run_settings(run_settings);
}

void reset_image_description() {
  reset_image_description(image_desc, startup_settings);
}

namespace {
// Never writes the last character, so the target must be zeroed beforehand for a long text to end
// properly; longer texts are cut to N - 1 characters. A null source leaves the target as it is,
// which is empty in a zeroed record.
template <size_t N>
void copy_text(std::array<char, N>& to, const char* from) {
  if (from == nullptr) return;
  std::strncpy(to.data(), from, N - 1);
}
}  // namespace

HistoryRecord make_history_record(const ImageDescription& d, int16_t periodicity_active,
                                  const Palette& palette, const char* file, const char* entry) {
  static_assert(std::is_trivially_copyable_v<HistoryRecord>);
  HistoryRecord h;
  // Zeroed padding included, so that records of the same image compare equal byte by byte.
  std::memset(static_cast<void*>(&h), 0, sizeof h);
  // From here on each field is copied by hand. A field added to HistoryRecord but not copied here
  // stays zero, and same_image cannot see a change in it.
  h.fractal_type = d.fractal_type;
  h.xmin = d.xmin, h.xmax = d.xmax, h.ymin = d.ymin, h.ymax = d.ymax;
  h.x3rd = d.x3rd, h.y3rd = d.y3rd;
  std::memcpy(h.params, d.params, sizeof h.params);
  std::memcpy(h.pot_params, d.pot_params, sizeof h.pot_params);
  h.rseed = d.rseed;
  h.rseed_given = d.rseed_given;
  h.biomorph = d.biomorph, h.inside = d.inside, h.outside = d.outside;
  h.log_map = d.log_map;
  h.log_mode = d.log_mode;
  std::memcpy(h.inversion, d.inversion, sizeof h.inversion);
  h.invert = d.invert;
  h.decomp[0] = d.decomp[0], h.decomp[1] = d.decomp[1];
  h.symmetry_override = d.symmetry_override;
  h.scan_mode = d.scan_mode;
  h.stop_pass = d.stop_pass;
  h.three_pass = d.three_pass;
  h.dist_est = d.dist_est;
  h.dist_est_width = d.dist_est_width, h.pseudo_x = d.pseudo_x, h.pseudo_y = d.pseudo_y;
  std::memcpy(h.trig_index, d.trig_index, sizeof h.trig_index);
  h.finite_attractor = d.finite_attractor;
  h.init_orbit = d.init_orbit;
  h.init_orbit_mode = d.init_orbit_mode;
  // Taken from the argument rather than the description, like the palette and the file and entry
  // names below.
  h.periodicity_active = periodicity_active;
  h.pot_16bit = d.pot_16bit;
  h.release = d.release, h.image_release = d.image_release;
  h.bailout = d.bailout;
  h.bailout_test = d.bailout_test;
  h.max_iter = d.max_iter;
  h.old_dem_colors = d.old_dem_colors;
  h.ismand = d.ismand;
  h.cycle_low = d.cycle_low, h.cycle_high = d.cycle_high;
  std::memcpy(h.palette, palette.data(), sizeof h.palette);
  copy_text(h.file, file);
  copy_text(h.entry, entry);
  return h;
}

// Compares raw bytes, so both records should come from make_history_record, which clears the
// padding. Palette, file and entry names count too: the same view with other colours is a
// different image. Values are not compared as numbers, so 0.0 and -0.0 differ.
bool same_image(const HistoryRecord& a, const HistoryRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace kal
