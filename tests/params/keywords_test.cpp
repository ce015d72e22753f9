// The keyword table: value forms, what each keyword sets, its change code, the values read by
// a prefix only, the yes/no readings, the defaults, and bad values with their exact message.
#include <cmath>

#include "params_fixture.h"
#include "types/fractal_types.h"

namespace kal::test {
namespace {

using Keywords = ParamsTest;

using S = const Settings&;

// One row of the table: a token, the return value expected from parse_argument, and a predicate
// over the settings afterwards. The predicate is a plain function pointer, so the lambdas in the
// rows cannot capture anything; whatever they compare must be a constant or come from the record
// they are handed.
struct Case {
  // Passed to the parser whole, keyword and value together, and also used as the trace label when
  // a row fails.
  const char* token;
  // Written as a number rather than a constant, so the numeric values are pinned too: 3 is what
  // other tests here call CHANGE_SETUP, 6 is CHANGE_3D_ON and 9 is CHANGE_RESET. -1 means the
  // token was refused.
  int code;
  bool (*check)(S s);  // reads the record the token was parsed into
};

// Each case starts from the defaults.
TEST_F(Keywords, ValueFormsFieldsAndChangeCodes) {
  // Rows do not depend on one another because the loop resets the state before each one, so a new
  // row can go anywhere. Several rows also check a neighbouring field that the token leaves out,
  // to show which value a missing part ends up with.
  const Case cases[] = {
      // Start-up only.
      {"batch=yes", 3, [](S s) { return s.run.batch == 1; }},
      {"batch=n", 3, [](S s) { return s.run.batch == 0; }},
      {"maxhistory=0", 3, [](S s) { return s.startup.max_history == 0; }},
      {"adapter=tseng4000", 3,
       [](S s) { return s.adapter.chipset == 11 && s.adapter.chipset_forced == 1; }},
      {"adapter=egamono", 3,
       [](S s) { return s.adapter.adapter_class == ADAPTER_EGA && s.adapter.monochrome; }},
      {"adapter=hgc", 3, [](S s) { return s.adapter.adapter_class == ADAPTER_HERCULES; }},
      {"afi=8514a", 3, [](S s) { return s.adapter.ai_8514 == 1; }},
      {"afi=whatever", 3, [](S s) { return s.adapter.ai_8514 == 0; }},
      {"textsafe=save", 3, [](S s) { return s.adapter.text_safe == 4; }},
      {"textsafe=no", 3, [](S s) { return s.adapter.text_safe == 2; }},
      {"vesadetect=no", 3, [](S s) { return s.adapter.vesa_detect == 0; }},
      {"fpu=387", 0, [](S s) { return s.adapter.forced_fpu == 387; }},
      {"exitnoask=yes", 3, [](S s) { return s.run.exit_no_ask == 1; }},
      // Image and fractal keywords.
      {"reset", 9, [](S s) { return s.desc.image_release == 1730; }},
      {"reset=1900", 9, [](S s) { return s.desc.image_release == 1900; }},
      {"reset=0", 9, [](S s) { return s.desc.image_release == 1730; }},
      {"filename=.pot", 0, [](S s) { return text(s.browser.file_mask) == "*.pot"; }},
      {"filename=..", 3,
       [](S s) { return text(s.browser.file_mask) == "*.gif" && s.files.image_given == 0; }},
      {"filename=pic.gif", 3,
       [](S s) { return s.files.image_given == 1 && text(s.files.image_to_load) == "pic.gif"; }},
      {"video=SF5", 3, [](S s) { return s.run.initial_mode_key == 1088; }},
      {"video=f3", 3, [](S s) { return s.run.initial_mode_key == 1061; }},
      {"video=CF10", 3, [](S s) { return s.run.initial_mode_key == 1103; }},
      {"video=af1", 3, [](S s) { return s.run.initial_mode_key == 1104; }},
      {"recordcolors=c", 0, [](S s) { return s.writer.record_colors == 'c'; }},
      {"maxlinelength=128", 0, [](S s) { return s.writer.max_line_length == 128; }},
      {"type=julia*", 1, [](S s) { return s.desc.fractal_type == TYPE_JULIA; }},
      {"type=ifs3d", 1, [](S s) { return s.desc.fractal_type == TYPE_IFS; }},
      {"type=*mandel", 1, [](S s) { return s.desc.fractal_type == TYPE_MANDEL_FP; }},
      {"inside=zmag", 1, [](S s) { return s.desc.inside == -59; }},
      {"inside=bof61", 1, [](S s) { return s.desc.inside == -61; }},
      {"inside=epscross", 1, [](S s) { return s.desc.inside == -100; }},
      {"inside=eps", 1, [](S s) { return s.desc.inside == -100; }},
      {"inside=star", 1, [](S s) { return s.desc.inside == -101; }},
      {"inside=startrail", 1, [](S s) { return s.desc.inside == -101; }},
      {"inside=period", 1, [](S s) { return s.desc.inside == -102; }},
      {"inside=fmod", 1, [](S s) { return s.desc.inside == -103; }},
      {"inside=atan", 1, [](S s) { return s.desc.inside == -104; }},
      {"inside=maxiter", 1, [](S s) { return s.desc.inside == -1; }},
      {"inside=7", 1, [](S s) { return s.desc.inside == 7; }},
      {"proximity=0.5", 1, [](S s) { return s.desc.proximity == 0.5; }},
      {"fillcolor=normal", 1, [](S s) { return s.desc.fill_color == -1; }},
      {"fillcolor=12", 1, [](S s) { return s.desc.fill_color == 12; }},
      {"finattract=y", 1, [](S s) { return s.desc.finite_attractor == 1; }},
      {"function=cos/tan", 1,
       [](S s) {
         // Two names fill the first two slots. The third slot still reads 2, the index of sinh,
         // which is its default, so a short list leaves the later slots alone. functions_given
         // records that the choice came from the user.
         return s.desc.trig_index[0] == 9 && s.desc.trig_index[1] == 10 &&
                s.desc.trig_index[2] == 2 && s.state.functions_given;
       }},
      {"function=one/round/trunc/ceil", 1,
       [](S s) {
         // Four names fill the four slots from left to right, so one, round, trunc and ceil give
         // the descending indexes 30, 29, 28, 27.
         return s.desc.trig_index[0] == 30 && s.desc.trig_index[1] == 29 &&
                s.desc.trig_index[2] == 28 && s.desc.trig_index[3] == 27;
       }},
      {"outside=summ", 1, [](S s) { return s.desc.outside == -5; }},
      {"outside=-6", 1, [](S s) { return s.desc.outside == -6; }},
      {"outside=255", 1, [](S s) { return s.desc.outside == 255; }},
      {"bfdigits=2000", 1, [](S s) { return s.desc.bf_digits == 2000; }},
      {"maxiter=2", 1, [](S s) { return s.desc.max_iter == 2; }},
      {"maxiter=1234.9", 1, [](S s) { return s.desc.max_iter == 1234; }},
      {"maxiter=100000", 1, [](S s) { return s.desc.max_iter == 100000; }},
      {"iterincr=whatever", 0, [](S) { return true; }},
      {"passes=b", 1, [](S s) { return s.desc.scan_mode == 'b'; }},
      {"passes=g4", 1, [](S s) { return s.desc.scan_mode == 'g' && s.desc.stop_pass == 4; }},
      {"passes=g9", 1, [](S s) { return s.desc.scan_mode == 'g' && s.desc.stop_pass == 0; }},
      {"passes=3", 1, [](S s) { return s.desc.scan_mode == '3'; }},
      {"ismand=no", 1, [](S s) { return s.desc.ismand == 0; }},
      {"cyclelimit=256", 0, [](S s) { return s.palette.cycle_limit == 256; }},
      {"cyclerange=/200", -1, nullptr},
      {"cyclerange=10", 0, [](S s) { return s.desc.cycle_low == 10 && s.desc.cycle_high == 255; }},
      {"cyclerange=0/0", 0, [](S s) { return s.desc.cycle_low == 0 && s.desc.cycle_high == 0; }},
      {"ranges=0/-3/10/20", 1,
       [](S s) { return s.desc.ranges == std::vector<int16_t>{0, -1, 3, 10, 20}; }},
      {"ranges=", 1, [](S s) { return s.desc.ranges.empty(); }},
      {"savename=out", 0, [](S s) { return text(s.run.save_name) == "out"; }},
      {"tweaklzw=3/4", 0, [](S s) { return s.run.tweak_lzw[0] == 3 && s.run.tweak_lzw[1] == 4; }},
      {"minstack=1200", 0, [](S) { return formula_settings.min_stack == 1200; }},
      {"mathtolerance=0.1/0.2", 0,
       [](S s) { return s.desc.math_tolerance[0] == 0.1 && s.desc.math_tolerance[1] == 0.2; }},
      {"exitmode=1c", 0, [](S s) { return s.adapter.exit_mode == 0x1C; }},
      {"textcolors=1f//77", 0,
       [](S s) {
         // Each value is a pair of hex digits, background then foreground. The empty middle value
         // still uses up a position: 1f goes to entry 0, entry 1 reads 7, and 77 goes to entry 2
         // rather than entry 1.
         const auto& t = s.adapter.text_colors;
         return t[0] == 0x1F && t[1] == 7 && t[2] == 0x7F;  // fg = bg: foreground becomes 15
       }},
      {"textcolors=08", 0, [](S s) { return s.adapter.text_colors[0] == 0x0F; }},
      {"textcolors=mono", 0,
       [](S s) {
         // Mono uses three attributes: 7 for plain text, 112 (0x70, foreground 0 on background 7)
         // for reversed text, and 15 for bright text. The entries picked here sample each of the
         // three.
         const auto& t = s.adapter.text_colors;
         return t[1] == 7 && t[6] == 112 && t[28] == 112 && t[0] == 15 && t[25] == 15;
       }},
      {"potential=255/820/150", 1,
       [](S s) {
         // With three parts the 16-bit flag stays 0; the next row adds the word 16bit as a fourth
         // part to set it. The second part may be a fraction, as 2.5 shows there, but 1.5 as the
         // first part is among the bad values.
         return s.desc.pot_params[0] == 255 && s.desc.pot_params[1] == 820 &&
                s.desc.pot_params[2] == 150 && s.desc.pot_16bit == 0;
       }},
      {"potential=255/2.5/150/16bit", 1,
       [](S s) { return s.desc.pot_params[1] == 2.5 && s.desc.pot_16bit == 1; }},
      {"params=1/2.5", 1,
       [](S s) {
         // Parameters after the last one given read 0. params_given is what makes a later type=
         // keep these values instead of loading the defaults of the type.
         return s.desc.params[0] == 1 && s.desc.params[1] == 2.5 &&
                s.desc.params[2] == 0 && s.state.params_given;
       }},
      {"miim=d/r/1/2", 1,
       [](S s) {
         // The first two parts are words for method and side; the numbers after them go into
         // params from index 0. So the 1 in third place becomes params[0], and five numbers after
         // the words are refused.
         return s.desc.miim_method == 1 && s.desc.miim_side == 1 &&
                s.desc.params[0] == 1 && s.desc.params[1] == 2 && s.desc.params[2] == 0;
       }},
      {"initorbit=pixel", 1, [](S s) { return s.desc.init_orbit_mode == 2; }},
      {"initorbit=0.5/-1", 1,
       [](S s) {
         // Mode 1 means an explicit point, stored as real and imaginary part. The word pixel in
         // the row above gives mode 2 instead, and a single number is refused because a point
         // needs both parts.
         return s.desc.init_orbit_mode == 1 && s.desc.init_orbit.re == 0.5 &&
                s.desc.init_orbit.im == -1;
       }},
      {"orbitname=mandel", 1, [](S s) { return s.desc.julibrot_orbit_type == TYPE_MANDEL; }},
      {"3dmode=red-blue", 1, [](S s) { return s.desc.julibrot_mode == 3; }},
      {"julibrot3d=64/1.5", 1,
       [](S s) {
         // Up to six values are positional, and seven are refused. Here two are given, so the
         // depth, which is not among them, still reads 8.
         return s.desc.julibrot_z_dots == 64 && s.desc.julibrot_origin == 1.5f &&
                s.desc.julibrot_depth == 8.0f;
       }},
      {"julibroteyes=3", 1, [](S s) { return s.desc.julibrot_eyes == 3.0f; }},
      {"julibrotfromto=1/2/3/4", 1,
       [](S s) {
         // The order is maximum before minimum, first for x and then for y, which is the reverse
         // of corners=. All four are needed; three are refused.
         return s.desc.julibrot_mx_max == 1 && s.desc.julibrot_mx_min == 2 &&
                s.desc.julibrot_my_max == 3 && s.desc.julibrot_my_min == 4;
       }},
      {"corners=-2/2/-1.5/1.5", 1,
       [](S s) {
         // Four values are xmin, xmax, ymin, ymax. The third corner is then derived as (xmin,
         // ymin), here (-2, -1.5), which describes an upright rectangle; the six-value row below
         // gives it explicitly. corners= also turns off use_center_mag, which is 1 by default.
         const ImageDescription& d = s.desc;
         return d.use_center_mag == 0 && d.xmin == -2 && d.xmax == 2 && d.ymin == -1.5 &&
                d.ymax == 1.5 && d.x3rd == -2 && d.y3rd == -1.5 && s.state.corners_given;
       }},
      {"corners=-2/2/-1.5/1.5/-2.5/-1", 1,
       [](S s) { return s.desc.x3rd == -2.5 && s.desc.y3rd == -1; }},
      {"corners=", 0, [](S s) { return s.desc.use_center_mag == 0 && !s.state.corners_given; }},
      {"center-mag=", 0, [](S s) { return s.desc.use_center_mag == 1 && !s.state.corners_given; }},
      {"viewwindows=2/1.5/no/320", 1,
       [](S s) {
         // The parts have different types: reduction, aspect, a yes/no for cropping, then the
         // width and height in dots. The height is left out here and reads 0.
         const ImageDescription& d = s.desc;
         return d.view_window == 1 && d.view_reduction == 2.0f && d.final_aspect == 1.5f &&
                d.view_crop == 0 && d.view_x_dots == 320 && d.view_y_dots == 0;
       }},
      {"viewwindows", 1,
       [](S s) { return s.desc.view_window == 1 && s.desc.view_reduction == 4.2f; }},
      {"aspectdrift=0", 1, [](S s) { return s.run.aspect_drift == 0.0f; }},
      {"invert=1.5", 1, [](S s) { return s.desc.invert == 1 && s.desc.inversion[0] == 1.5; }},
      {"invert=1/2/3", 1, [](S s) { return s.desc.invert == 3 && s.desc.inversion[2] == 3; }},
      {"invert=0", 1, [](S s) { return s.desc.invert == 0; }},
      {"olddemmcolors=yes", 0, [](S s) { return s.desc.old_dem_colors == 1; }},
      {"askvideo=no", 0, [](S s) { return s.run.ask_video == 0; }},
      {"ramvideo=anything", 0, [](S) { return true; }},
      {"float=yes", 3, [](S s) { return s.desc.float_flag == 1; }},
      {"fastrestore=y", 0, [](S s) { return s.run.fast_restore == 1; }},
      {"biomorph=0", 1, [](S s) { return s.desc.biomorph == 0; }},
      {"orbitsave=yes", 1, [](S s) { return s.run.orbit_save == 1; }},
      {"orbitsave=sound", 1, [](S s) { return s.run.orbit_save == 2; }},
      {"bailout=2100000000", 1, [](S s) { return s.desc.bailout == 2100000000; }},
      {"bailout=4.9", 1, [](S s) { return s.desc.bailout == 4; }},
      {"bailoutest=manr", 1, [](S s) { return s.desc.bailout_test == BAILOUT_MANR; }},
      {"bailoutest=or", 1, [](S s) { return s.desc.bailout_test == BAILOUT_OR; }},
      {"symmetry=pi", 1, [](S s) { return s.desc.symmetry_override == 5; }},
      {"symmetry=none", 1, [](S s) { return s.desc.symmetry_override == 0; }},
      {"periodicity=show", 1, [](S s) { return s.desc.periodicity == -1; }},
      {"periodicity=no", 1, [](S s) { return s.desc.periodicity == 0; }},
      {"periodicity=-4", 1, [](S s) { return s.desc.periodicity == -4; }},
      {"logmap=old", 1, [](S s) { return s.desc.log_map == -1; }},
      {"logmap=yes", 1, [](S s) { return s.desc.log_map == 1; }},
      {"logmap=-20.7", 1, [](S s) { return s.desc.log_map == -20; }},
      {"logmode=table", 1, [](S s) { return s.desc.log_mode == 2; }},
      {"logmode=fly", 1, [](S s) { return s.desc.log_mode == 1; }},
      {"debugflag=3201", 0, [](S s) { return s.run.debug_flag == 3200 && s.run.timer_flag == 1; }},
      {"debug=110", 0, [](S s) { return s.run.debug_flag == 110 && s.run.timer_flag == 0; }},
      {"rseed=77", 1, [](S s) { return s.desc.rseed == 77 && s.desc.rseed_given == 1; }},
      {"orbitdelay=10", 0, [](S s) { return s.run.orbit_delay == 10; }},
      {"threads=1", 0, [](S s) { return s.run.threads == 1; }},
      {"threads=256", 0, [](S s) { return s.run.threads == 256; }},
      {"showdot=m/4", 0,
       [](S s) { return s.run.show_dot_auto == 'm' && s.run.show_dot_size == 4; }},
      {"showdot=-5/-2", 0,
       [](S s) { return s.run.show_dot == -1 && s.run.show_dot_size == 0; }},
      {"showdot=", 0, [](S s) { return s.run.show_dot == 15 && s.run.show_dot_auto == 0; }},
      {"showorbit=yes", 0, [](S s) { return s.run.show_orbit == 1; }},
      {"decomp=256/50", 1,
       [](S s) {
         // The second number is stored twice, in decomp[1] and as the bailout, so decomp=256/50
         // also changes when an orbit counts as escaped.
         return s.desc.decomp[0] == 256 && s.desc.decomp[1] == 50 && s.desc.bailout == 50;
       }},
      {"distest=100000", 1,
       [](S s) { return s.desc.dist_est == 100000 && s.desc.dist_est_width == 71; }},
      {"distest=1/2/640/480", 1,
       [](S s) {
         // The second part replaces the default width of 71 and the last two give the pseudo size.
         // That size is taken as a pair: in the row below a height of -480 leaves the width at 0
         // as well, although 640 alone would be fine.
         return s.desc.dist_est_width == 2 && s.desc.pseudo_x == 640 &&
                s.desc.pseudo_y == 480;
       }},
      {"distest=1/2/640/-480", 1, [](S s) { return s.desc.pseudo_x == 0 && s.desc.pseudo_y == 0; }},
      {"formulaname=eighteencharacters", 1,
       [](S s) { return text(s.desc.formula_name) == "eighteencharacters"; }},
      {"lfile=plants.l", 1, [](S s) { return text(s.desc.lsys_file) == "plants.l"; }},
      {"lname=koch", 1, [](S s) { return text(s.desc.lsys_name) == "koch"; }},
      {"ifsfile=ferns", 1, [](S s) { return text(s.desc.ifs_file) == "ferns.ifs"; }},
      {"ifs3d=fern", 1, [](S s) { return text(s.desc.ifs_name) == "fern"; }},
      {"parmfile=mine", 1, [](S s) { return text(s.files.parameter_file) == "mine.par"; }},
      // Display output, 3D and printing.
      {"tplus=no", 0, [](S s) { return s.adapter.tplus == 0; }},
      {"noninterlaced=yes", 0, [](S s) { return s.adapter.non_interlaced == 1; }},
      {"maxcolorres=24", 0, [](S s) { return s.run.max_color_res == 24; }},
      {"pixelzoom=3", 0, [](S s) { return s.adapter.pixel_zoom == 3; }},
      {"pixelzoom=7", 0, [](S s) { return s.adapter.pixel_zoom == 0; }},
      {"warn=yes", 0, [](S s) { return s.run.overwrite == 0; }},
      {"warn=no", 0, [](S s) { return s.run.overwrite == 1; }},
      {"overwrite=yes", 0, [](S s) { return s.run.overwrite == 1; }},
      {"gif87a=y", 0, [](S s) { return s.run.gif87a == 1; }},
      {"dither=y", 0, [](S s) { return s.run.dither == 1; }},
      {"savetime=-5", 0, [](S s) { return s.run.save_time == -5; }},
      {"autokey=record", 0, [](S s) { return s.key_script.mode == 2; }},
      {"autokey=play", 0, [](S s) { return s.key_script.mode == 1; }},
      {"autokeyname=demo", 0, [](S s) { return text(s.key_script.key_file) == "demo.key"; }},
      {"stereo=4", 3, [](S s) { return s.three_d.glasses_type == 4; }},
      {"rotation=10/20/30", 3,
       [](S s) { return s.three_d.x_rot == 10 && s.three_d.y_rot == 20 && s.three_d.z_rot == 30; }},
      {"perspective=150", 3, [](S s) { return s.three_d.viewer_distance == 150; }},
      {"xyshift=-3/4", 3, [](S s) { return s.three_d.x_shift == -3 && s.three_d.y_shift == 4; }},
      {"interocular=3", 3, [](S s) { return s.three_d.eye_separation == 3; }},
      {"converge=-2", 3, [](S s) { return s.three_d.x_trans == -2; }},
      {"crop=0/100/5/6", 3,
       [](S s) { return s.three_d.red_crop_right == 100 && s.three_d.blue_crop_right == 6; }},
      {"bright=50/60", 3, [](S s) { return s.three_d.red_bright == 50 && s.three_d.blue_bright == 60; }},
      {"xyadjust=1/2", 3, [](S s) { return s.three_d.x_adjust == 1 && s.three_d.y_adjust == 2; }},
      {"3d=yes", 6, [](S s) { return s.three_d.display_3d == 1; }},
      {"3d=no", 2, [](S s) { return s.three_d.display_3d == 0; }},
      {"3d=overlay", 6,
       [](S s) { return s.three_d.display_3d == 1 && s.three_d.overlay_3d == 0; }},
      {"sphere=yes", 2, [](S s) { return s.three_d.sphere == 1; }},
      {"scalexyz=50/60/70", 2,
       [](S s) {
         // The third value goes to the roughness field, the same one that roughness= sets, so
         // whichever of the two keywords comes later decides.
         return s.three_d.x_scale == 50 && s.three_d.y_scale == 60 &&
                s.three_d.roughness == 70;
       }},
      {"roughness=-10", 2, [](S s) { return s.three_d.roughness == -10; }},
      {"waterline=5", 2, [](S s) { return s.three_d.water_line == 5; }},
      {"filltype=-1", 2, [](S s) { return s.three_d.fill_type == -1; }},
      {"lightsource=1/2/3", 2, [](S s) { return s.three_d.light_source[2] == 3; }},
      {"smoothing=2", 2, [](S s) { return s.three_d.light_avg == 2; }},
      {"latitude=-45/45", 2, [](S s) { return s.three_d.z_rot == -45 && s.three_d.x_scale == 45; }},
      {"longitude=170/10", 2, [](S s) { return s.three_d.x_rot == 170 && s.three_d.y_rot == 10; }},
      {"radius=80", 2, [](S s) { return s.three_d.y_scale == 80; }},
      {"transparent=7", 2,
       [](S s) { return s.three_d.transparent[0] == 7 && s.three_d.transparent[1] == 7; }},
      {"preview=yes", 2, [](S s) { return s.three_d.preview == 1; }},
      {"showbox=yes", 2, [](S s) { return s.three_d.show_box == 1; }},
      {"coarse=3", 2, [](S s) { return s.three_d.preview_factor == 3; }},
      {"randomize=7", 2, [](S s) { return s.three_d.randomize == 7; }},
      {"ambient=100", 2, [](S s) { return s.three_d.ambient == 100; }},
      {"haze=0", 2, [](S s) { return s.three_d.haze == 0; }},
      {"fullcolor=yes", 2, [](S s) { return s.three_d.full_color == 1; }},
      {"truecolor=yes", 2, [](S s) { return s.run.true_color == 1; }},
      {"usegrayscale=yes", 2, [](S s) { return s.three_d.use_grayscale == 1; }},
      {"monitorwidth=11.5", 2, [](S s) { return s.three_d.monitor_width == 11.5f; }},
      {"targa_overlay=yes", 2, [](S s) { return s.three_d.targa_overlay == 1; }},
      {"background=51/153/200", 2,
       [](S s) { return s.three_d.background[1] == 153 && s.three_d.background[2] == 200; }},
      {"lightname=Light1", 0, [](S s) { return text(s.three_d.light_name) == "Light1"; }},
      {"ray=6", 2, [](S s) { return s.three_d.ray == 6; }},
      {"brief=yes", 2, [](S s) { return s.three_d.brief == 1; }},
      {"release=1920", 2, [](S s) { return s.desc.image_release == 1920; }},
      {"curdir=yes", 0, [](S s) { return s.run.cur_dir == 1; }},
      {"printer=hp", 0, [](S s) { return s.print.printer_type == 1 && s.print.resolution == 75; }},
      {"printer=ps", 0, [](S s) { return s.print.printer_type == 5 && s.print.resolution == 150; }},
      {"printer=psh/300/2", 0,
       [](S s) {
         // The parts are printer name, resolution and port. Without a resolution each printer
         // brings its own, such as 75 for hp and 150 for ps in the rows above.
         return s.print.printer_type == 6 && s.print.resolution == 300 &&
                s.print.port == 2;
       }},
      {"printer=xx/100/-1", 0,
       [](S s) {
         // An unknown printer name is not refused; it gives type 2, which is also the default. A
         // port of -1 is not stored as a port: it turns on printing to a file and the port reads
         // 1.
         return s.print.printer_type == 2 && s.print.resolution == 100 &&
                s.print.print_to_file == 1 && s.print.port == 1;
       }},
      {"printfile=out.prn", 0,
       [](S s) { return s.print.print_to_file == 1 && text(s.print.print_name) == "out.prn"; }},
      {"rleps=yes", 0, [](S s) { return s.print.run_length_eps == 1; }},
      {"colorps=yes", 0, [](S s) { return s.print.color_ps == 1; }},
      {"epsf=2", 0,
       [](S s) {
         // One keyword changes four fields: besides the level itself it selects type 5, the one ps
         // gives, switches to printing to a file and names that file.
         return s.print.epsf == 2 && s.print.printer_type == 5 &&
                s.print.print_to_file == 1 && text(s.print.print_name) == "kalei001.eps";
       }},
      {"title=yes", 0, [](S s) { return s.print.title == 1; }},
      {"translate=yes", 0, [](S s) { return s.print.translate == 1; }},
      {"translate=5", 0, [](S s) { return s.print.translate == 5; }},
      {"translate=1", 0, [](S s) { return s.print.translate == 0; }},
      {"translate=other", 0, [](S s) { return s.print.translate == 0; }},
      {"plotstyle=2", 0, [](S s) { return s.print.halftone[2] == 2; }},
      {"halftone=10/-1/3", 0,
       [](S s) {
         // Giving any halftone value turns halftoning on. A -1 is not stored but skips its
         // position, so entry 1 reads 45 while 10 and 3 go to entries 0 and 2.
         const PrintSettings& p = s.print;
         return p.halftone_on == 1 && p.halftone[0] == 10 && p.halftone[1] == 45 && p.halftone[2] == 3;
       }},
      {"linefeed=crlf", 0, [](S s) { return s.print.line_feed == 0; }},
      {"linefeed=lf", 0, [](S s) { return s.print.line_feed == 2; }},
      {"linefeed=cr", 0, [](S s) { return s.print.line_feed == 1; }},
      {"comport=2/1200/7e2", 0,
       [](S s) { return s.print.com_port == 2 && s.print.com_params == (0x80 | 0x18 | 0x04 | 0x02); }},
      {"comport=1/19200", 0, [](S s) { return s.print.com_params == (0xE0 | 0x03); }},
      {"sound=off", 0, [](S s) { return s.sound.flags == 8; }},
      {"sound=beep", 0, [](S s) { return s.sound.flags == 9; }},
      {"sound=yes/p/q", 0, [](S s) { return s.sound.flags == (1 | 8 | 64); }},
      {"sound=y/m", 0, [](S s) { return s.sound.flags == (3 | 32); }},
      {"sound=z/f", 0, [](S s) { return s.sound.flags == 4; }},  // no FM hardware
      {"hertz=880", 0, [](S s) { return s.sound.base_hertz == 880; }},
      {"volume=100", 0, [](S s) { return s.sound.volume == (100 & 63); }},
      {"attenuate=high", 0, [](S s) { return s.sound.attenuate == 3; }},
      {"polyphony=0", 0, [](S s) { return s.sound.polyphony == 1; }},
      {"polyphony=9", 0, [](S s) { return s.sound.polyphony == 8; }},
      {"wavetype=17", 0, [](S s) { return s.sound.wave_type == 1; }},
      {"attack=31", 0, [](S s) { return s.sound.attack == 15; }},
      {"decay=3", 0, [](S s) { return s.sound.decay == 3; }},
      {"sustain=2", 0, [](S s) { return s.sound.sustain == 2; }},
      {"srelease=20", 0, [](S s) { return s.sound.release == 4; }},
      {"scalemap=12/0/x/3", 0,
       [](S s) {
         // 0 and x are not usable notes, yet they do not make the token bad; entries 1 and 2 keep
         // their own numbers 2 and 3, as in the default map where entry i holds i + 1. The final 3
         // replaces the 4 in entry 3.
         const SoundSettings& sound = s.sound;
         return sound.scale_map[0] == 12 && sound.scale_map[1] == 2 && sound.scale_map[2] == 3 &&
                sound.scale_map[3] == 3;
       }},
  };
  // Runs each row as its own small test in one shared fixture; EXPECT is used throughout so that
  // one failing row does not hide the ones after it.
  for (const Case& c : cases) {
    // The predicates report nothing but true or false, so without this trace a failure would not
    // say which token it belongs to.
    SCOPED_TRACE(c.token);
    // The settings and the message list are shared by all rows. Without a reset, a value set by
    // one row could satisfy a later one, and the complaint about cyclerange=/200 would break the
    // check for empty messages in the next row.
    reset_all();
    // The command line mode is needed here because the start-up keywords at the top of the table
    // are refused in PARSE_ENTRY mode.
    EXPECT_EQ(parse_argument(settings, c.token, PARSE_COMMAND_LINE), c.code);
    // A refused row has no field to look at and carries a null predicate, as cyclerange=/200 does.
    if (c.check != nullptr) {
      EXPECT_TRUE(c.check(settings));
    }
    // An accepted token must not complain either, so a right return code together with a stray
    // message still fails. The conditional avoids calling front() on an empty list.
    if (c.code >= 0) {
      EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.front());
    }
  }
}

// Only the first character of the first value counts, in either case, so yellow means yes and nope
// means no. Digits, the word true and a missing value are refused instead of being taken as a yes.
TEST_F(Keywords, YesNoReadsTheFirstCharacter) {
  // In y/n the second value has no influence: the answer comes from the y.
  const char* tokens[] = {"gif87a=yes", "gif87a=Y", "gif87a=yellow", "gif87a=y/n"};
  for (const char* t : tokens) {
    SCOPED_TRACE(t);
    // Back to the defaults each time, so that a flag left at 1 by the previous token cannot make
    // the check below pass.
    scan_to_defaults();
    EXPECT_EQ(parse_argument(settings, t, PARSE_COMMAND_LINE), 0);
    EXPECT_EQ(settings.run.gif87a, 1);
  }
  for (const char* t : {"gif87a=no", "gif87a=N", "gif87a=nope"}) {
    SCOPED_TRACE(t);
    // Starts from 1 so that a parser which accepted the token but stored nothing would be noticed.
    settings.run.gif87a = 1;
    EXPECT_EQ(parse_argument(settings, t, PARSE_COMMAND_LINE), 0);
    EXPECT_EQ(settings.run.gif87a, 0);
  }
  // The last token has an empty first value. The yes behind the slash is not searched for, so it
  // is refused like an empty value.
  for (const char* t : {"gif87a", "gif87a=", "gif87a=1", "gif87a=true", "gif87a=/yes"}) {
    SCOPED_TRACE(t);
    // Messages pile up across the loop; clearing them makes the count below belong to this token
    // alone.
    messages.clear();
    EXPECT_EQ(parse_argument(settings, t, PARSE_COMMAND_LINE), -1);
    EXPECT_EQ(messages.size(), 1u);
  }
}

// Every one of these fails a check of its keyword and is reported with the token itself.
TEST_F(Keywords, BadValuesAreReportedWithTheToken) {
  // Many entries sit just past a limit whose accepted side is in the table above: threads takes 1
  // and 256 but not 0 or 257, and a formula name may have 18 characters but not 19. maxiter=1.99
  // is refused because the fraction is cut first, leaving 1, while 2 is the least value accepted.
  // Others are near misses of a word, such as sta for star. When a limit changes, both lists need
  // the change.
  const char* bad[] = {"batch=maybe",
                       "threads=0",
                       "threads=257",
                       "threads=-3",
                       "threads=many",
                       "maxhistory=-1",
                       "maxhistory=x",
                       "adapter=svga",
                       "textsafe=x",
                       "fpu=287",
                       "makemig=3",
                       "reset=-4",
                       "reset=x",
                       "video=F11",
                       "video=F0",
                       "video=G3",
                       "video=F",
                       "video=sf+1",
                       "colors=",
                       "colors=00",
                       "colors=0!0",
                       "colors=<3>000",
                       "colors=000<3>",
                       "colors=000<1>zzz",
                       "colors=000<3><3>zzz",
                       "colors=@missing-map",
                       "recordcolors=x",
                       "maxlinelength=39",
                       "maxlinelength=129",
                       "type=nosuchtype",
                       "type=Mandel*x",
                       "inside=sta",
                       "inside=ep",
                       "inside=",
                       "proximity=x",
                       "fillcolor=abnormal",
                       "finattract=1",
                       "function=sin/nosuch",
                       "function=",
                       "outside=-7",
                       "outside=256",
                       "outside=iteration",
                       "bfdigits=2001",
                       "maxiter=1.99",
                       "maxiter=x",
                       "passes=x",
                       "passes=",
                       "cyclelimit=1",
                       "cyclelimit=257",
                       "cyclerange=10/5",
                       "cyclerange=0/256",
                       "cyclerange=1/2/3",
                       "ranges=0",
                       "ranges=5/-3",
                       "ranges=10/5",
                       "ranges=-16384/5",
                       "ranges=1.5",
                       "tweaklzw=1/2/3",
                       "minstack=1/2",
                       "minstack=",
                       "mathtolerance=a",
                       "mathtolerance=1/2/3",
                       "exitmode=xyz",
                       "exitmode=12345",
                       "textcolors=zz",
                       "textcolors=123",
                       "potential=1.5/2/3",
                       "potential=1/2/3/8bit",
                       "potential=1/x/3",
                       "params=1/2/3/4/5/6/7/8/9/10/11",
                       "params=1/x",
                       "miim=b",
                       "miim=x/l",
                       "miim=b/x",
                       "miim=b/l/1/2/3/4/5",
                       "initorbit=1",
                       "initorbit=1/2/3",
                       "orbitname=nosuch",
                       "3dmode=mono",
                       "julibrot3d=1/2/3/4/5/6/7",
                       "julibroteyes=1/2",
                       "julibrotfromto=1/2/3",
                       "corners=1/2/3",
                       "corners=1/2/3/x",
                       "center-mag=1/2",
                       "center-mag=1/2/0",
                       "center-mag=1/2/3/4/5/6/7",
                       "center-mag=0/1/1e99999",
                       "center-mag=0/1e400/2e400",
                       "center-mag=0/1/-2e400",
                       "viewwindows=1.5/2.5/3.5",
                       "viewwindows=1/2/3/4/5/6",
                       "aspectdrift=-1",
                       "aspectdrift=1/2",
                       "invert=1/2",
                       "float=1",
                       "biomorph=x",
                       "orbitsave=x",
                       "bailout=0.5",
                       "bailout=2100000001",
                       "bailoutest=modulus",
                       "symmetry=xy",
                       "periodicity=x",
                       "logmap=x",
                       "logmode=x",
                       "debugflag=x",
                       "rseed=1.5",
                       "showdot=x",
                       "showdot=1.5",
                       "decomp=1.5",
                       "decomp=1/2/3",
                       "distest=1/2/3/4/5",
                       "formulaname=nineteencharacters1",
                       "lname=nineteencharacters12",
                       "ifs=nineteencharacters12",
                       "maxcolorres=2",
                       "pixelzoom=x",
                       "warn=1",
                       "autokey=x",
                       "stereo=5",
                       "rotation=1/2",
                       "rotation=1/2/x",
                       "xyshift=1",
                       "crop=1/2/3/101",
                       "crop=1/2/3",
                       "bright=1",
                       "3d=maybe",
                       "scalexyz=1",
                       "scalexyz=1/2/3/4",
                       "waterline=-1",
                       "filltype=7",
                       "filltype=-2",
                       "lightsource=1/2",
                       "smoothing=-1",
                       "latitude=1",
                       "longitude=1/2/3",
                       "radius=-1",
                       "transparent=1/2/3",
                       "coarse=2",
                       "coarse=2001",
                       "randomize=8",
                       "ambient=101",
                       "haze=-1",
                       "monitorwidth=1/2",
                       "background=256/0/0",
                       "background=1/2",
                       "ray=7",
                       "release=-1",
                       "printer=hp/x",
                       "printer=hp/1/2/3",
                       "epsf=x",
                       "halftone=1/x",
                       "halftone=1/2/3/4/5/6/7/8/9/10/11/12/13",
                       "linefeed=crcr",
                       "comport=5",
                       "comport=1/x",
                       "comport=1/1200/9",
                       "sound=loud",
                       "sound=yes/x",
                       "sound=",
                       "volume=x",
                       "attenuate=x",
                       "polyphony=10",
                       "wavetype=x",
                       "scalemap=1/2/3/4/5/6/7/8/9/10/11/12/13",
                       "nosuchkeyword=1",
                       "nosuchkeyword",
                       "twentyonecharacterslo=1"};
  // Each token gets a full check of its own: return code, number of messages, exact text, and an
  // untouched image description.
  for (const char* t : bad) {
    SCOPED_TRACE(t);
    // Needed for every token: the check for exactly one message holds only when the earlier
    // complaints are gone, and the message has its long form only while the first pass is on.
    scan_to_defaults();
    // A copy, not a reference. With a reference the comparisons at the end of the loop would
    // compare the record with itself and could not fail.
    const ImageDescription before = settings.desc;
    EXPECT_EQ(parse_argument(settings, t, PARSE_COMMAND_LINE), -1);
    // ASSERT, because the next statement reads messages[0]. A failure here ends the whole test, so
    // the tokens after this one are then not tried.
    ASSERT_EQ(messages.size(), 1u);
    // The complete text is compared, including the line break and two spaces before the token and
    // the help hint after it. Any rewording of the message has to be made here as well.
    EXPECT_EQ(messages[0], std::string("Oops. I couldn't understand the argument:\n  ") + t +
                               "\n\n(see the Startup Help screens or documentation for a complete\n"
                               " argument list with descriptions)");
    // A refused value changes nothing the image depends on.
    EXPECT_EQ(settings.desc.max_iter, before.max_iter);
    // Guards against a type being switched before its name is fully checked, for example by
    // Mandel*x, which begins like a real type name.
    EXPECT_EQ(settings.desc.fractal_type, before.fractal_type);
    // corners=1/2/3/x has three good numbers before the bad one; xmin must not have taken the 1.
    EXPECT_EQ(settings.desc.xmin, before.xmin);
    // params=1/x begins with a valid number. Since params[0] has to stay as it was, values may be
    // stored only after the whole list has been read.
    EXPECT_EQ(settings.desc.params[0], before.params[0]);
    // Compares the whole vector, so a list that is refused halfway, such as 10/5 with its falling
    // bounds, must not leave its first elements behind.
    EXPECT_EQ(settings.desc.ranges, before.ranges);
  }
}

// The hint about the start-up help belongs to the first pass. Later the message is just the
// complaint and the token, and the token is cut to its first 70 characters.
TEST_F(Keywords, AfterTheFirstPassTheMessageHasNoHelpLine) {
  // The fixture starts with the first pass on, as the long messages in the previous test show, so
  // it is switched off by hand.
  settings.state.first_pass = false;
  // Ninety characters without an equals sign: an unknown keyword that is also 20 characters longer
  // than the part that is shown.
  const std::string token(90, 'q');
  EXPECT_EQ(parse_argument(settings, token, PARSE_COMMAND_LINE), -1);
  ASSERT_EQ(messages.size(), 1u);
  // Seventy q's and nothing after them: no dots to mark the cut and no trailing line break.
  EXPECT_EQ(messages[0], "Oops. I couldn't understand the argument:\n  " + std::string(70, 'q'));
}

// Nothing is parsed here, so these are the values the fixture leaves before a test body runs.
// Other tests rely on some of them, such as 150 iterations and 440 hertz after a reset, so a
// changed default may need changes there too.
TEST_F(Keywords, DefaultsOfAStartWithoutArguments) {
  EXPECT_EQ(settings.desc.fractal_type, 0);
  EXPECT_EQ(settings.desc.max_iter, 150);
  EXPECT_EQ(settings.desc.inside, 1);
  // A negative number stands for a method rather than a colour: -1 here, and -5 for summ in the
  // table.
  EXPECT_EQ(settings.desc.outside, -1);
  EXPECT_EQ(settings.desc.scan_mode, 'g');
  // 999 stands for no override given. It differs from symmetry=none, which stores 0 as an explicit
  // choice.
  EXPECT_EQ(settings.desc.symmetry_override, 999);
  // Together with ymax below this is the region that center-mag=-0.5/0/0.6666666666666666 gives in
  // the test for that keyword.
  EXPECT_EQ(settings.desc.xmin, -2.5);
  EXPECT_EQ(settings.desc.ymax, 1.5);
  // A plain start has release 2000, while a bare reset sets 1730. The two are easily confused when
  // a test uses reset to get back to the defaults.
  EXPECT_EQ(settings.desc.image_release, 2000);
  // The centre and magnification form is the default way to describe the region; corners= sets
  // this to 0.
  EXPECT_EQ(settings.desc.use_center_mag, 1);
  EXPECT_EQ(settings.desc.julibrot_orbit_type, 1);
  EXPECT_EQ(settings.desc.julibrot_z_dots, 128);
  EXPECT_EQ(settings.desc.dist_est_width, 71);
  // These names matter beyond the start: a file keyword that gives just a directory keeps the
  // stored name, so formulafile=Frm becomes Frm/kaleidon.frm.
  EXPECT_EQ(text(settings.desc.formula_file), "kaleidon.frm");
  EXPECT_EQ(text(settings.desc.lsys_file), "kaleidon.l");
  EXPECT_EQ(text(settings.desc.ifs_file), "kaleidon.ifs");
  EXPECT_EQ(text(settings.files.parameter_file), "kaleidon.par");
  EXPECT_EQ(text(settings.files.image_to_load), "./");
  // Looked up by name, so the check survives a reordering of the function table. The table of
  // tokens does use bare numbers, such as 2 for the third slot, and would not.
  EXPECT_EQ(settings.desc.trig_index[0], function_index("sin"));
  EXPECT_EQ(settings.desc.trig_index[1], function_index("sqr"));
  EXPECT_EQ(settings.desc.trig_index[2], function_index("sinh"));
  EXPECT_EQ(settings.desc.trig_index[3], function_index("cosh"));
  // No mode chosen yet. A mode lookup also uses -1, to say that a key has no mode.
  EXPECT_EQ(settings.run.initial_mode, -1);
  EXPECT_EQ(settings.run.ask_video, 1);
  EXPECT_EQ(settings.run.max_color_res, 8);
  EXPECT_EQ(settings.writer.record_colors, 'a');
  EXPECT_EQ(settings.palette.cycle_limit, 55);
  // The same value that sound=beep gives: bit 8 as with sound=off, plus 1.
  EXPECT_EQ(settings.sound.flags, 9);
  EXPECT_EQ(settings.sound.base_hertz, 440);
  // The last entry of a map in which entry i holds i + 1. Entries skipped by scalemap= show the
  // same numbers.
  EXPECT_EQ(settings.sound.scale_map[11], 12);
  // Also the type that an unknown printer name falls back to.
  EXPECT_EQ(settings.print.printer_type, 2);
  EXPECT_EQ(settings.print.resolution, 60);
  EXPECT_EQ(settings.print.halftone[4], 75);
  EXPECT_EQ(settings.adapter.tplus, 1);
  const ThreeDSettings& t = settings.three_d;
  EXPECT_EQ(t.preview_factor, 20);
  EXPECT_EQ(t.red_crop_left, 4);
  EXPECT_EQ(t.blue_crop_right, 4);
  EXPECT_EQ(t.red_bright, 80);
  EXPECT_EQ(t.roughness, 30);
  EXPECT_EQ(t.ambient, 20);
  EXPECT_EQ(t.background[0], 51);
  // This and the next fields are shared: rotation and scale use them for a flat surface,
  // longitude, latitude and radius for a sphere. The values here are the flat set.
  EXPECT_EQ(t.x_rot, 60);
  EXPECT_EQ(t.y_rot, 30);
  EXPECT_EQ(t.x_scale, 90);
  // The flat default for the second light component; with the sphere on, 3d=yes makes it 1.
  EXPECT_EQ(t.light_source[1], -1);
}

// Turning 3D on loads a full set of defaults, and the sphere setting decides which one. Because
// both sets live in the same fields, values the user gave before 3d=yes are lost.
TEST_F(Keywords, ThreeDDefaultsFollowTheSphereSetting) {
  // Sets the three angles to values found in neither set of defaults, so the checks below prove
  // that 3d=yes overwrote them.
  parse_argument(settings, "rotation=1/2/3", PARSE_COMMAND_LINE);
  // Has to come before 3d=yes, since the choice between the two sets of defaults depends on it.
  parse_argument(settings, "sphere=yes", PARSE_COMMAND_LINE);
  EXPECT_EQ(parse_argument(settings, "3d=yes", PARSE_COMMAND_LINE), CHANGE_3D_ON);
  // A reference into the settings, so the checks after the reset at the end see the new values
  // without fetching it again.
  const ThreeDSettings& t = settings.three_d;
  // Longitude 180/0, latitude -90/90, radius 100 in the shared storage.
  EXPECT_EQ(t.x_rot, 180);
  EXPECT_EQ(t.y_rot, 0);
  // The latitude pair is split over two unlike fields, z_rot and x_scale, just as latitude=-45/45
  // does in the table; the radius is in y_scale.
  EXPECT_EQ(t.z_rot, -90);
  EXPECT_EQ(t.x_scale, 90);
  EXPECT_EQ(t.y_scale, 100);
  EXPECT_EQ(t.fill_type, 2);
  EXPECT_EQ(t.light_source[1], 1);
  // A reset leaves the sphere and the 3D display off and brings back the flat set, so x_rot goes
  // from 180 to 60 again.
  EXPECT_EQ(parse_argument(settings, "reset", PARSE_COMMAND_LINE), CHANGE_RESET);
  EXPECT_EQ(t.sphere, 0);
  EXPECT_EQ(t.display_3d, 0);
  EXPECT_EQ(t.x_rot, 60);
}

// Each entry is three characters, one per component, from 0 for 0 up to z for 63. A number in
// angle brackets asks for that many entries in between, computed from the entries on either side.
TEST_F(Keywords, PaletteStringInterpolatesAndFillsGrey) {
  ASSERT_EQ(parse_argument(settings, "colors=000<3>zzz", PARSE_COMMAND_LINE), CHANGE_NONE);
  const Palette& p = settings.palette.palette;
  // Three entries in between make zzz entry 4, so the span is divided by 4. The + 2 rounds to
  // nearest: entry 1 is (63 + 2) / 4 = 16, entry 3 is (189 + 2) / 4 = 47.
  const int expected[5] = {0, 16, 32, 47, 63};  // (63k + 0(4-k) + 2) / 4
  // The palette is one flat array with three bytes per entry, hence the index 3 * e + c.
  for (int e = 0; e < 5; ++e)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p[3 * e + c], expected[e]) << "entry " << e;
  // Entries the string does not reach get the grey level 40, so a short string still defines all
  // 256 entries.
  for (int e = 5; e < 256; ++e) EXPECT_EQ(p[3 * e], 40);
  EXPECT_EQ(settings.palette.preloaded, 1);
  EXPECT_EQ(settings.palette.source, PALETTE_CHANGED);

  // Components interpolate on their own; an equal component is copied.
  ASSERT_EQ(parse_argument(settings, "colors=0_z<2>z_0", PARSE_COMMAND_LINE), CHANGE_NONE);
  // This string replaces the previous one. Entry 0 is 0, 36, 63 (the underscore reads as 36) and
  // entry 3 is 63, 36, 0, with two entries computed in between.
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 36);
  EXPECT_EQ(p[2], 63);
  // Entry 1 lies one third of the way: (63 + 0 + 1) / 3 = 21 after integer division. The + 1 is
  // half of the divisor 3, rounded down, as the + 2 is half of 4 above.
  EXPECT_EQ(p[3], (63 * 1 + 0 * 2 + 1) / 3);
  // Both ends have 36 here, so it is carried over instead of being computed.
  EXPECT_EQ(p[4], 36);
  // The third component falls while the first one rises: (0 + 126 + 1) / 3 = 42 at the same entry
  // where the first is 21.
  EXPECT_EQ(p[5], (0 * 1 + 63 * 2 + 1) / 3);
  // Index 9 is the start of entry 3, so the closing colour comes right after the two computed
  // ones.
  EXPECT_EQ(p[9], 63);
}

TEST_F(Keywords, PaletteStringOfMoreThan256EntriesIsBad) {
  // The largest gap that fits: one entry, 254 in between and one more make exactly 256.
  EXPECT_EQ(parse_argument(settings, "colors=000<254>zzz", PARSE_COMMAND_LINE), CHANGE_NONE);
  // The closing colour must land in entry 255, the last one, whose first byte is at 255 * 3 = 765.
  EXPECT_EQ(settings.palette.palette[255 * 3], 63);
  // One more in between would put the closing colour at entry 256, past the end of the palette.
  EXPECT_EQ(parse_argument(settings, "colors=000<255>zzz", PARSE_COMMAND_LINE), -1);
  std::string many = "colors=";
  // The same overflow without a gap: 257 colours written out, to show that the limit also holds
  // for plain entries.
  for (int i = 0; i < 257; ++i) many += "abc";
  EXPECT_EQ(parse_argument(settings, many, PARSE_COMMAND_LINE), -1);
}

// The value after @ names a map file. Without a loader the parser just notes the name and the
// source; with one, the result of the loader decides whether the token is accepted.
TEST_F(Keywords, PaletteFromAMapFile) {
  // The file has to exist: the list of bad values contains colors=@missing-map.
  write("maps/Blues.map", "0 0 255\n");
  EXPECT_EQ(parse_argument(settings, "colors=@maps/Blues.map", PARSE_COMMAND_LINE), CHANGE_NONE);
  EXPECT_EQ(text(settings.palette.map_name), "maps/Blues.map");
  EXPECT_EQ(settings.palette.source, PALETTE_MAP);
  // With a map loader installed, the map becomes the preloaded palette.
  ParamServices s;
  // Stands in for a real loader: it ignores the file and fills the palette with 7, a value that
  // cannot be mistaken for the contents of the map. Its 0 means success.
  s.load_map_file = [](const char*, Palette& p) {
    p.fill(7);
    return 0;
  };
  settings.services = s;
  EXPECT_EQ(parse_argument(settings, "colors=@maps/Blues.map", PARSE_COMMAND_LINE), CHANGE_NONE);
  EXPECT_EQ(settings.palette.preloaded, 1);
  // Any index would do, as the loader wrote the same value everywhere.
  EXPECT_EQ(settings.palette.palette[100], 7);
  // Now the loader reports failure. The file is still there and its name is still good, so a
  // refusal can come from nothing but this return value.
  s.load_map_file = [](const char*, Palette&) { return 1; };
  // Assigned again, because changing the local record alone is not meant to reach the settings.
  settings.services = s;
  EXPECT_EQ(parse_argument(settings, "colors=@maps/Blues.map", PARSE_COMMAND_LINE), -1);
}

// A double holds about 17 significant digits, so longer corner values are kept as text beside the
// rounded number, and arbitrary precision is switched on.
TEST_F(Keywords, CornersWithManyDigitsAskForArbitraryPrecision) {
  const std::string x = "-0.7453000000000000000000001";  // 25 significant digits
  // Just the first corner is long. One such value is enough, and the other three stay at four
  // digits.
  const std::string token = "corners=" + x + "/-0.7452/0.1127/0.1128";
  ASSERT_EQ(parse_argument(settings, token, PARSE_COMMAND_LINE), CHANGE_RECALC);
  EXPECT_EQ(settings.desc.arb_precision, 1);
  // Taken from the longest of the values, so the short corners do not lower it.
  EXPECT_EQ(settings.desc.bf_digits, 25);
  // All four texts are kept, not just the long one. ASSERT protects the access to element 0 below.
  ASSERT_EQ(settings.state.precision_texts.size(), 4u);
  EXPECT_EQ(settings.state.precision_texts[0], x);
  // The double is still filled in. The digit at the 25th place is far below its resolution, so it
  // equals -0.7453.
  EXPECT_DOUBLE_EQ(settings.desc.xmin, -0.7453);

  // Clears the precision flag set above; otherwise the check that short corners leave it at 0
  // would prove nothing.
  scan_to_defaults();
  ASSERT_EQ(parse_argument(settings, "corners=-0.7453/-0.7452/0.1127/0.1128", PARSE_COMMAND_LINE),
            1);
  EXPECT_EQ(settings.desc.arb_precision, 0);
  // With this debugging value even four-digit corners use arbitrary precision. It is set directly;
  // debugflag=3201 would store the same 3200 but also turn on the timer.
  settings.run.debug_flag = 3200;  // forces it
  ASSERT_EQ(parse_argument(settings, "corners=-0.7453/-0.7452/0.1127/0.1128", PARSE_COMMAND_LINE),
            1);
  EXPECT_EQ(settings.desc.arb_precision, 1);
}

TEST_F(Keywords, CenterMagGivesTheCorners) {
  // The default region: centre (-0.5, 0), magnification 2/3.
  ASSERT_EQ(parse_argument(settings, "center-mag=-0.5/0/0.6666666666666666", PARSE_COMMAND_LINE),
            1);
  // Half the height is 1 / magnification = 1.5, and half the width is 4/3 of that, 2. Around
  // (-0.5, 0) this gives x from -2.5 to 1.5 and y from -1.5 to 1.5. The tolerance is there because
  // 2/3 is not exact.
  EXPECT_NEAR(settings.desc.xmin, -2.5, 1e-12);
  EXPECT_NEAR(settings.desc.xmax, 1.5, 1e-12);
  EXPECT_NEAR(settings.desc.ymin, -1.5, 1e-12);
  EXPECT_NEAR(settings.desc.ymax, 1.5, 1e-12);
  // Compared exactly: without rotation or skew the third corner has the same x as the top left
  // one.
  EXPECT_EQ(settings.desc.x3rd, settings.desc.xmin);
  EXPECT_EQ(settings.desc.use_center_mag, 1);
  // The flag is set for this form too, so a later type= keeps a region given by centre and
  // magnification.
  EXPECT_TRUE(settings.state.corners_given);

  // An x magnification factor of 0 reads as 1; a rotation of 90 degrees turns the corners.
  ASSERT_EQ(parse_argument(settings, "center-mag=1/2/1/0/90", PARSE_COMMAND_LINE), 1);
  // h = 1, w = 4/3: top-left (-w, h) turns to (h, w) about the centre.
  EXPECT_NEAR(settings.desc.xmin, 1 + 1.0, 1e-12);
  // After the quarter turn xmin and ymax still hold the top left corner of the image, not the
  // smallest and largest coordinate: xmin is 2 while x3rd is 0.
  EXPECT_NEAR(settings.desc.ymax, 2 + 4.0 / 3, 1e-12);
  // The third corner starts as the bottom left one, (-w, -h), and turns to (-h, w). That gives x =
  // 1 - 1 and y = 2 + 4/3, the same y as the first corner, so the left edge now lies flat.
  EXPECT_NEAR(settings.desc.x3rd, 1 - 1.0, 1e-12);
  EXPECT_NEAR(settings.desc.y3rd, 2 + 4.0 / 3, 1e-12);
}

// For this type both region keywords are accepted with their normal change code but have no
// effect, so a parameter set that carries corners still loads without a complaint.
TEST_F(Keywords, CornersAreIgnoredForTheCellularType) {
  ASSERT_EQ(parse_argument(settings, "type=cellular", PARSE_COMMAND_LINE), 1);
  // Read after type=, because choosing a type may itself load a new region.
  const double xmin = settings.desc.xmin;
  EXPECT_EQ(parse_argument(settings, "corners=-9/9/-9/9", PARSE_COMMAND_LINE), 1);
  EXPECT_EQ(parse_argument(settings, "center-mag=0/0/1", PARSE_COMMAND_LINE), 1);
  EXPECT_EQ(settings.desc.xmin, xmin);
  // If the flag were set by the ignored keywords, a following type= would keep a region nobody
  // asked for.
  EXPECT_FALSE(settings.state.corners_given);
}

// Choosing a type loads its own region and parameters unless the user already gave some. The flags
// corners_given and params_given carry that from one token to the next, so the order of tokens on
// a line does not matter.
TEST_F(Keywords, TypeKeepsGivenCornersAndParameters) {
  ASSERT_EQ(parse_argument(settings, "type=julia", PARSE_COMMAND_LINE), 1);
  const FractalTypeSpec& julia = type_row(TYPE_JULIA);
  EXPECT_EQ(settings.desc.xmin, static_cast<double>(julia.xmin));
  // The table row gives no third corner here; it is taken from the lower bound, as for corners=
  // with four values.
  EXPECT_EQ(settings.desc.y3rd, static_cast<double>(julia.ymin));
  double defaults[MAX_PARAMS] = {};
  // The expected parameters come from the same function for defaults that the program offers, so
  // this test does not repeat the numbers of the type.
  set_default_params(TYPE_JULIA, defaults);
  EXPECT_EQ(settings.desc.params[0], defaults[0]);

  // A new start, so the flags and the julia values from the first half do not carry over.
  scan_to_defaults();
  // Given before type= on purpose: if type= came first, the region would be the given one whether
  // or not the flag worked.
  parse_argument(settings, "corners=-1/1/-1/1", PARSE_COMMAND_LINE);
  parse_argument(settings, "params=0.25/0.5", PARSE_COMMAND_LINE);
  ASSERT_EQ(parse_argument(settings, "type=julia", PARSE_COMMAND_LINE), 1);
  EXPECT_EQ(settings.desc.xmin, -1);
  // The second parameter is checked, so keeping just the first one would not be enough.
  EXPECT_EQ(settings.desc.params[1], 0.5);
  // reset forgets that they were given.
  parse_argument(settings, "reset", PARSE_COMMAND_LINE);
  // The same token as before but with the flags cleared by reset: now the region comes from the
  // table again and not from the -1 given earlier.
  ASSERT_EQ(parse_argument(settings, "type=julia", PARSE_COMMAND_LINE), 1);
  EXPECT_EQ(settings.desc.xmin, static_cast<double>(julia.xmin));
}

// A reset puts most values back but spares some. Of the five set here the formula file, the view
// reduction and the random seed survive, while the iteration limit and the sound go back to their
// defaults.
TEST_F(Keywords, ResetKeepsTheGeneralSettings) {
  // Each of the five values differs from its default, so a kept value and a restored one can be
  // told apart.
  parse_argument(settings, "formulafile=mine.frm", PARSE_COMMAND_LINE);
  parse_argument(settings, "viewwindows=2", PARSE_COMMAND_LINE);
  parse_argument(settings, "rseed=5", PARSE_COMMAND_LINE);
  parse_argument(settings, "maxiter=999", PARSE_COMMAND_LINE);
  parse_argument(settings, "hertz=100", PARSE_COMMAND_LINE);
  ASSERT_EQ(parse_argument(settings, "reset=1960", PARSE_COMMAND_LINE), CHANGE_RESET);
  EXPECT_EQ(settings.desc.max_iter, 150);
  EXPECT_EQ(settings.sound.base_hertz, 440);
  EXPECT_EQ(text(settings.desc.formula_file), "mine.frm");
  EXPECT_EQ(settings.desc.view_reduction, 2.0f);
  EXPECT_EQ(settings.desc.rseed, 5);
  // The number in reset= becomes the release of the image; without a number it would be 1730.
  EXPECT_EQ(settings.desc.image_release, 1960);
}

// These keywords act on the start of the program, so they are refused when an entry is loaded
// while it runs. The refusal depends on the mode alone: most of these tokens are accepted from the
// command line in the tests above.
TEST_F(Keywords, StartupOnlyKeywordsAreRefusedInEntriesLoadedByTheProgram) {
  const char* startup_only[] = {"batch=yes",     "maxhistory=5",  "adapter=vga",    "afi=yes",
                                "textsafe=yes",  "vesadetect=no", "biospalette=no", "fpu=387",
                                "exitnoask=yes", "makedoc",       "makepar=x.par/y"};
  for (const char* t : startup_only) {
    SCOPED_TRACE(t);
    // The count below is per token, and no reset is done inside this loop.
    messages.clear();
    EXPECT_EQ(parse_argument(settings, t, PARSE_ENTRY), -1);
    EXPECT_EQ(messages.size(), 1u);
    // Matters for the last two tokens, makedoc and makepar: an entry must not be able to request
    // the end of the run, even if the token is reported as bad.
    EXPECT_EQ(settings.state.end.action, EndAction::NONE);
  }
  // batch=yes was the first token tried; being refused, it must not have been stored.
  EXPECT_EQ(settings.run.batch, 0);
  // Debugging value 110 lets them through; other modes accept them.
  settings.run.debug_flag = 110;
  EXPECT_EQ(parse_argument(settings, "maxhistory=5", PARSE_ENTRY), CHANGE_SETUP);
  // Cleared again before the next call; with 110 still set, the acceptance of PARSE_ENTRY_ARG
  // would prove nothing.
  settings.run.debug_flag = 0;
  EXPECT_EQ(parse_argument(settings, "maxhistory=6", PARSE_ENTRY_ARG), CHANGE_SETUP);
  // 6 and not 5, so this comes from the last call.
  EXPECT_EQ(settings.startup.max_history, 6);
}

// Some keywords are taken from the command line just in the first pass and skipped later, so going
// through the arguments again does not undo a change made since.
TEST_F(Keywords, FirstPassOnlyKeywords) {
  settings.state.first_pass = false;
  // A known value that is not one of those textsafe= stored in the table, 2 and 4, so that storing
  // anything later would show.
  settings.adapter.text_safe = 0;
  parse_argument(settings, "savename=later", PARSE_COMMAND_LINE);
  parse_argument(settings, "lightname=later", PARSE_COMMAND_LINE);
  parse_argument(settings, "textsafe=bios", PARSE_COMMAND_LINE);
  // The default name is still there: the later value was skipped.
  EXPECT_EQ(text(settings.run.save_name), "kalei001");
  EXPECT_EQ(text(settings.three_d.light_name), "kalei001");
  EXPECT_EQ(settings.adapter.text_safe, 0);
  // From an entry loaded by the program they still apply.
  parse_argument(settings, "savename=inentry", PARSE_ENTRY);
  // textsafe is not tried again here, because it is a start-up keyword and would be refused in an
  // entry.
  parse_argument(settings, "lightname=inentry", PARSE_ENTRY);
  EXPECT_EQ(text(settings.run.save_name), "inentry");
  EXPECT_EQ(text(settings.three_d.light_name), "inentry");
}

// In an entry an image file makes sense just as the input of a 3D transformation, so filename=
// depends on 3D being on already. Inside an entry 3d= therefore has to come first.
TEST_F(Keywords, FilenameInAnEntryNeeds3D) {
  // The same token is accepted from the command line in the table, so the mode and the missing 3D
  // setting cause the refusal.
  EXPECT_EQ(parse_argument(settings, "filename=pic.gif", PARSE_ENTRY), -1);
  parse_argument(settings, "3d=yes", PARSE_ENTRY);
  EXPECT_EQ(parse_argument(settings, "filename=pic.gif", PARSE_ENTRY), CHANGE_SETUP);
  EXPECT_EQ(settings.files.image_given, 1);
}

TEST_F(Keywords, VideoKeysGoThroughTheVideoTableWhenOneIsInstalled) {
  ParamServices s;
  // Knows a single key: 1061, the code that video=f3 has in the table, leads to mode 5. -1 says
  // that a key has no mode.
  s.video_mode_of_key = [](int key) { return key == 1061 ? 5 : -1; };
  settings.services = s;
  EXPECT_EQ(parse_argument(settings, "video=F3", PARSE_COMMAND_LINE), CHANGE_SETUP);
  // With a lookup installed the mode itself is resolved; the table test, which has none, checks
  // just the stored key.
  EXPECT_EQ(settings.run.initial_mode, 5);
  // F4 is a well formed key name, so the refusal comes from the lookup and not from reading the
  // name.
  EXPECT_EQ(parse_argument(settings, "video=F4", PARSE_COMMAND_LINE), -1);
  EXPECT_EQ(settings.run.initial_mode, 5);
  // The refused key left both fields alone, so mode and key still belong together.
  EXPECT_EQ(settings.run.initial_mode_key, 1061);
}

// The parser does not carry out these actions. It records what to do and with which names in
// state.end and returns, and the caller has to look there after parsing.
TEST_F(Keywords, EndOfRunKeywordsAreHandedToTheCaller) {
  EXPECT_EQ(parse_argument(settings, "makedoc", PARSE_COMMAND_LINE), CHANGE_NONE);
  EXPECT_EQ(settings.state.end.action, EndAction::MAKEDOC);
  EXPECT_EQ(text(settings.state.end.file), "kaleidon.doc");

  // Emptied between the cases, so an action left by the previous keyword cannot satisfy the next
  // check.
  settings.state.end = {};
  EXPECT_EQ(parse_argument(settings, "makemig=3/2", PARSE_COMMAND_LINE), CHANGE_NONE);
  EXPECT_EQ(settings.state.end.action, EndAction::MAKEMIG);
  // The two numbers go to x and y in the order written. A single one, makemig=3, is in the list of
  // bad values.
  EXPECT_EQ(settings.state.end.x, 3);
  EXPECT_EQ(settings.state.end.y, 2);

  // makepar: without an entry name and with neither image nor map it is bad.
  settings.state.end = {};
  // The entry name would otherwise come from an image or a map, and neither has been given, so
  // there is nothing to name the entry after.
  EXPECT_EQ(parse_argument(settings, "makepar=Out", PARSE_COMMAND_LINE), -1);
  EXPECT_EQ(parse_argument(settings, "makepar=Out/Twenty_Characters_Long", PARSE_COMMAND_LINE), 0);
  EXPECT_EQ(settings.state.end.action, EndAction::MAKEPAR);
  // The extension is added when it is missing, and the capital letter is kept.
  EXPECT_EQ(text(settings.state.end.file), "Out.par");
  // Cut after 18 characters, which leaves the underscore at the end. This is unlike formulaname=,
  // where a name of 19 characters is refused.
  EXPECT_EQ(text(settings.state.end.entry), "Twenty_Characters_");
  // An existing directory before the last '/' makes the whole value the file name.
  std::filesystem::create_directory(dir_ / "sets");
  // Set directly instead of through filename=, so the file does not need to exist. It supplies the
  // entry name for the next call.
  settings.files.image_to_load = ImageDescription::file_name("pics/Leaf.gif");
  settings.files.image_given = 1;
  // Without the directory on disk this would read as file sets and entry new.par, as in
  // Out/Twenty_Characters_Long above.
  EXPECT_EQ(parse_argument(settings, "makepar=sets/new.par", PARSE_COMMAND_LINE), 0);
  EXPECT_EQ(text(settings.state.end.file), "sets/new.par");
  // Derived from pics/Leaf.gif by dropping the directory and the extension; the case stays.
  EXPECT_EQ(text(settings.state.end.entry), "Leaf");
}

// A new value is laid over the stored name piece by piece: directory, name and extension each
// replace the old one just when they are given.
TEST_F(Keywords, FileKeywordsMergeIntoTheStoredName) {
  // Created first, because a value that is an existing directory is treated differently from a
  // file name.
  std::filesystem::create_directory(dir_ / "Frm");
  EXPECT_EQ(parse_argument(settings, "formulafile=Frm", PARSE_COMMAND_LINE), CHANGE_RECALC);
  EXPECT_EQ(text(settings.desc.formula_file), "Frm/kaleidon.frm");  // a directory keeps the name
  EXPECT_EQ(parse_argument(settings, "formulafile=Frm/Mine", PARSE_COMMAND_LINE), CHANGE_RECALC);
  EXPECT_EQ(text(settings.desc.formula_file), "Frm/Mine.frm");  // and the extension
  EXPECT_TRUE(messages.empty());
  // A directory that does not exist is a start-up problem, not a bad argument.
  EXPECT_EQ(parse_argument(settings, "formulafile=nodir/x.frm", PARSE_COMMAND_LINE), CHANGE_RECALC);
  // The bad directory changed nothing; not even the file name x.frm was taken over.
  EXPECT_EQ(text(settings.desc.formula_file), "Frm/Mine.frm");
  // The problem goes to its own list, so the return code still says the keyword was accepted and
  // the caller has to look at the list as well.
  ASSERT_EQ(settings.state.problems.size(), 1u);
  EXPECT_EQ(settings.state.problems[0],
            "Can't find formulafile=nodir/x.frm, please check command line");
  // Too long a value is a bad argument.
  EXPECT_EQ(parse_argument(settings, "formulafile=" + std::string(80, 'a'), PARSE_COMMAND_LINE),
            -1);
}

// Unlike file keywords, the whole value has to be an existing directory. It is stored with a slash
// at the end so that a file name can be appended directly.
TEST_F(Keywords, DirectoryKeywords) {
  std::filesystem::create_directory(dir_ / "scratch");
  EXPECT_EQ(parse_argument(settings, "tempdir=scratch", PARSE_COMMAND_LINE), 0);
  EXPECT_EQ(text(settings.startup.temp_dir), "scratch/");
  // A slash that is already there is not doubled.
  EXPECT_EQ(parse_argument(settings, "workdir=scratch/", PARSE_COMMAND_LINE), 0);
  EXPECT_EQ(text(settings.files.work_dir), "scratch/");
  // Returns 0 although the directory is missing: like a bad path in a file keyword, it is a
  // start-up problem and not a bad argument.
  EXPECT_EQ(parse_argument(settings, "orgfrmdir=nowhere", PARSE_INI), 0);
  ASSERT_EQ(settings.state.problems.size(), 1u);
  // The end of the sentence follows the parse mode: PARSE_INI points to the ini file, where the
  // same problem from the command line mode says please check command line.
  EXPECT_EQ(settings.state.problems[0], "Can't find orgfrmdir=nowhere, please check kltools.ini");
  EXPECT_EQ(text(settings.files.orgfrm_dir), "");
}

TEST_F(Keywords, RangesWithSeveralStripes) {
  // The negative numbers are stripe widths, each belonging to the range that ends at the bound
  // after it.
  EXPECT_EQ(parse_argument(settings, "ranges=1/-3/20/-5/40", PARSE_COMMAND_LINE), 1);
  // A stripe takes two elements, the marker -1 and then the width as a positive number, so five
  // values become seven elements. Code that walks the list has to step over the width and must not
  // take it for a bound: 3 here is smaller than the 20 after it by chance, while 5 is smaller than
  // the 20 before it.
  EXPECT_EQ(settings.desc.ranges, (std::vector<int16_t>{1, -1, 3, 20, -1, 5, 40}));
}

}  // namespace
}  // namespace kal::test
