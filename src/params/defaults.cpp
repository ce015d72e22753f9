// The defaults restored in a settings record before parsing: general (every start), fractal
// (also for "reset") and the 3D defaults within them.
#include <algorithm>

#include "params/params_private.h"

namespace kal {

// Must run before set_fractal_defaults, which carries several of the description fields set here
// across its own reset. parse_command_files calls the two in that order at each start, ahead of
// the ini file and the arguments, so whatever those sources set overrides these values.
void set_general_defaults(Settings& s) {
  reset_run_settings(s.run);
  ImageDescription& d = s.desc;
  d.image_release = CURRENT_RELEASE;
  d.view_window = 0;
  d.view_reduction = 4.2f;
  d.final_aspect = 0.75f;
  d.view_crop = 1;
  d.view_x_dots = d.view_y_dots = 0;
  d.formula_file = ImageDescription::file_name("kaleidon.frm");
  d.lsys_file = ImageDescription::file_name("kaleidon.l");
  d.ifs_file = ImageDescription::file_name("kaleidon.ifs");
  d.formula_name = d.lsys_name = d.ifs_name = EntryName{};
  // s.startup has to be filled first; parse_command_files does so once, before the first call.
  d.rseed = s.startup.default_rseed;
  d.rseed_given = 0;
  d.miim_method = d.miim_side = 0;
  // The service is optional, so an unset one is skipped.
  if (const auto free_data = s.services.free_ifs_data) free_data();

  s.files.parameter_file = ImageDescription::file_name("kaleidon.par");
  s.files.entry_name = EntryName{};
  s.files.image_to_load = ImageDescription::file_name("./");
  s.files.image_given = 0;
  // A slot counts as free when its first character is '\0', which is how read_comment picks the
  // next one to fill.
  for (EntryComment& c : s.state.entry_comments) c.fill('\0');

  s.writer.record_colors = 'a';
  s.sound.flags = 9;
  s.palette.cycle_limit = 55;
  s.palette.map_given = 0;

  PrintSettings& p = s.print;
  p.printer_type = 2;
  p.resolution = 60;
  p.port = 1;
  static constexpr int16_t HALFTONE[12] = {45, 45, 1, 45, 75, 1, 45, 15, 1, 45, 0, 1};
  std::copy(std::begin(HALFTONE), std::end(HALFTONE), p.halftone);
  p.title = 0;
  p.translate = 0;
  p.halftone_on = 0;
  p.print_to_file = 0;
  p.line_feed = 0;
  p.epsf = 0;
  p.color_ps = 0;

  s.adapter.tplus = 1;
  s.adapter.pixel_zoom = 0;
  s.adapter.non_interlaced = 0;
}

// Reads t.sphere to choose between two sets of values and never sets it, so the caller must store
// the wanted shape first.
void set_3d_defaults(Settings& s) {
  ThreeDSettings& t = s.three_d;
  t.preview = t.show_box = 0;
  t.preview_factor = 20;
  t.red_crop_left = 4, t.red_crop_right = 0, t.blue_crop_left = 0, t.blue_crop_right = 4;
  t.red_bright = 80, t.blue_bright = 100;
  t.ray = 0;
  t.brief = 0;
  t.x_trans = 0;
  t.eye_separation = 0;
  t.glasses_type = 0;
  t.transparent[0] = t.transparent[1] = 0;
  t.roughness = 30;
  t.ambient = 20;
  t.water_line = 0;
  t.viewer_distance = 0;
  t.x_shift = t.y_shift = 0;
  t.x_adjust = t.y_adjust = 0;
  t.light_avg = 0;
  t.randomize = 0;
  t.haze = 0;
  t.background[0] = 51, t.background[1] = 153, t.background[2] = 200;
  if (t.sphere != 0) {
    // Longitude 180/0, latitude -90/90, radius 100.
    t.x_rot = 180, t.y_rot = 0, t.z_rot = -90, t.x_scale = 90, t.y_scale = 100;
    t.fill_type = 2;
    t.light_source[0] = 1, t.light_source[1] = 1, t.light_source[2] = 1;
  } else {
    // The same five fields hold plain rotations and scales here but angle ranges and a radius for
    // a sphere, so values from one branch make no sense in the other.
    t.x_rot = 60, t.y_rot = 30, t.z_rot = 0, t.x_scale = 90, t.y_scale = 90;
    t.fill_type = 0;
    t.light_source[0] = 1, t.light_source[1] = -1, t.light_source[2] = 1;
  }
}

void set_fractal_defaults(Settings& s) {
  // The description returns to its defaults except for what the general defaults own.
  const ImageDescription kept = s.desc;
  // This overwrites the whole description, hence the copy taken above. A description field added
  // to set_general_defaults must also be restored below, or its default is lost at every start.
  reset_image_description(s.desc, s.startup);
  ImageDescription& d = s.desc;
  d.formula_file = kept.formula_file, d.formula_name = kept.formula_name;
  d.lsys_file = kept.lsys_file, d.lsys_name = kept.lsys_name;
  d.ifs_file = kept.ifs_file, d.ifs_name = kept.ifs_name;
  d.image_release = kept.image_release;
  d.rseed = kept.rseed, d.rseed_given = kept.rseed_given;
  d.view_window = kept.view_window, d.view_reduction = kept.view_reduction;
  d.final_aspect = kept.final_aspect, d.view_crop = kept.view_crop;
  d.view_x_dots = kept.view_x_dots, d.view_y_dots = kept.view_y_dots;
  d.miim_method = kept.miim_method, d.miim_side = kept.miim_side;

  s.adapter.bios_palette = 0;
  s.run.exit_no_ask = 0;
  s.state.params_given = false;
  s.state.corners_given = false;
  s.state.functions_given = false;
  // parse_command_files tests this after parsing, together with image_given, to set
  // params_palette_wins; a value left from an earlier start would count there.
  s.palette.preloaded = 0;
  s.palette.source = PALETTE_DEFAULT;
  s.three_d.display_3d = 0;
  s.three_d.overlay_3d = 0;

  SoundSettings& sound = s.sound;
  sound.base_hertz = 440, sound.volume = 63, sound.decay = 10, sound.sustain = 13;
  sound.attack = 5, sound.release = 5;
  sound.attenuate = sound.wave_type = sound.polyphony = 0;
  // The identity map, counted from 1: entry 0 holds 1 and entry 11 holds 12.
  for (int i = 0; i < 12; ++i) sound.scale_map[i] = static_cast<int16_t>(i + 1);

  // Cleared before the call so that set_3d_defaults takes its non-sphere branch.
  s.three_d.sphere = 0;
  set_3d_defaults(s);
}

}  // namespace kal
