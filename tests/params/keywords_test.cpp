// The keyword table: value forms, what each keyword sets, its change code, the values read by
// a prefix only, the yes/no readings, the defaults, and bad values with their exact message.
#include <cmath>

#include "params_fixture.h"
#include "types/fractal_types.h"

namespace kal::test {
namespace {

using Keywords = ParamsTest;

struct Case {
  const char* token;
  int code;
  bool (*check)();
};

// Each case starts from the defaults.
TEST_F(Keywords, ValueFormsFieldsAndChangeCodes) {
  const Case cases[] = {
      // Start-up only.
      {"batch=yes", 3, [] { return run_settings.batch == 1; }},
      {"batch=n", 3, [] { return run_settings.batch == 0; }},
      {"maxhistory=0", 3, [] { return startup_settings.max_history == 0; }},
      {"adapter=tseng4000", 3,
       [] { return adapter_settings.chipset == 11 && adapter_settings.chipset_forced == 1; }},
      {"adapter=egamono", 3,
       [] { return adapter_settings.adapter_class == ADAPTER_EGA && adapter_settings.monochrome; }},
      {"adapter=hgc", 3, [] { return adapter_settings.adapter_class == ADAPTER_HERCULES; }},
      {"afi=8514a", 3, [] { return adapter_settings.ai_8514 == 1; }},
      {"afi=whatever", 3, [] { return adapter_settings.ai_8514 == 0; }},
      {"textsafe=save", 3, [] { return adapter_settings.text_safe == 4; }},
      {"textsafe=no", 3, [] { return adapter_settings.text_safe == 2; }},
      {"vesadetect=no", 3, [] { return adapter_settings.vesa_detect == 0; }},
      {"fpu=387", 0, [] { return adapter_settings.forced_fpu == 387; }},
      {"exitnoask=yes", 3, [] { return run_settings.exit_no_ask == 1; }},
      // Image and fractal keywords.
      {"reset", 9, [] { return image_desc.image_release == 1730; }},
      {"reset=1900", 9, [] { return image_desc.image_release == 1900; }},
      {"reset=0", 9, [] { return image_desc.image_release == 1730; }},
      {"filename=.pot", 0, [] { return text(browser_settings.file_mask) == "*.pot"; }},
      {"filename=..", 3,
       [] { return text(browser_settings.file_mask) == "*.gif" && param_files.image_given == 0; }},
      {"filename=pic.gif", 3,
       [] { return param_files.image_given == 1 && text(param_files.image_to_load) == "pic.gif"; }},
      {"video=SF5", 3, [] { return run_settings.initial_mode_key == 1088; }},
      {"video=f3", 3, [] { return run_settings.initial_mode_key == 1061; }},
      {"video=CF10", 3, [] { return run_settings.initial_mode_key == 1103; }},
      {"video=af1", 3, [] { return run_settings.initial_mode_key == 1104; }},
      {"recordcolors=c", 0, [] { return param_writer_settings.record_colors == 'c'; }},
      {"maxlinelength=128", 0, [] { return param_writer_settings.max_line_length == 128; }},
      {"type=julia*", 1, [] { return image_desc.fractal_type == TYPE_JULIA; }},
      {"type=ifs3d", 1, [] { return image_desc.fractal_type == TYPE_IFS; }},
      {"type=*mandel", 1, [] { return image_desc.fractal_type == TYPE_MANDEL_FP; }},
      {"inside=zmag", 1, [] { return image_desc.inside == -59; }},
      {"inside=bof61", 1, [] { return image_desc.inside == -61; }},
      {"inside=epscross", 1, [] { return image_desc.inside == -100; }},
      {"inside=eps", 1, [] { return image_desc.inside == -100; }},
      {"inside=star", 1, [] { return image_desc.inside == -101; }},
      {"inside=startrail", 1, [] { return image_desc.inside == -101; }},
      {"inside=period", 1, [] { return image_desc.inside == -102; }},
      {"inside=fmod", 1, [] { return image_desc.inside == -103; }},
      {"inside=atan", 1, [] { return image_desc.inside == -104; }},
      {"inside=maxiter", 1, [] { return image_desc.inside == -1; }},
      {"inside=7", 1, [] { return image_desc.inside == 7; }},
      {"proximity=0.5", 1, [] { return image_desc.proximity == 0.5; }},
      {"fillcolor=normal", 1, [] { return image_desc.fill_color == -1; }},
      {"fillcolor=12", 1, [] { return image_desc.fill_color == 12; }},
      {"finattract=y", 1, [] { return image_desc.finite_attractor == 1; }},
      {"function=cos/tan", 1,
       [] {
         return image_desc.trig_index[0] == 9 && image_desc.trig_index[1] == 10 &&
                image_desc.trig_index[2] == 2 && params_state.functions_given;
       }},
      {"function=one/round/trunc/ceil", 1,
       [] {
         return image_desc.trig_index[0] == 30 && image_desc.trig_index[1] == 29 &&
                image_desc.trig_index[2] == 28 && image_desc.trig_index[3] == 27;
       }},
      {"outside=summ", 1, [] { return image_desc.outside == -5; }},
      {"outside=-6", 1, [] { return image_desc.outside == -6; }},
      {"outside=255", 1, [] { return image_desc.outside == 255; }},
      {"bfdigits=2000", 1, [] { return image_desc.bf_digits == 2000; }},
      {"maxiter=2", 1, [] { return image_desc.max_iter == 2; }},
      {"maxiter=1234.9", 1, [] { return image_desc.max_iter == 1234; }},
      {"maxiter=100000", 1, [] { return image_desc.max_iter == 100000; }},
      {"iterincr=whatever", 0, [] { return true; }},
      {"passes=b", 1, [] { return image_desc.scan_mode == 'b'; }},
      {"passes=g4", 1, [] { return image_desc.scan_mode == 'g' && image_desc.stop_pass == 4; }},
      {"passes=g9", 1, [] { return image_desc.scan_mode == 'g' && image_desc.stop_pass == 0; }},
      {"passes=3", 1, [] { return image_desc.scan_mode == '3'; }},
      {"ismand=no", 1, [] { return image_desc.ismand == 0; }},
      {"cyclelimit=256", 0, [] { return palette_settings.cycle_limit == 256; }},
      {"cyclerange=/200", -1, nullptr},
      {"cyclerange=10", 0, [] { return image_desc.cycle_low == 10 && image_desc.cycle_high == 255; }},
      {"cyclerange=0/0", 0, [] { return image_desc.cycle_low == 0 && image_desc.cycle_high == 0; }},
      {"ranges=0/-3/10/20", 1,
       [] { return image_desc.ranges == std::vector<int16_t>{0, -1, 3, 10, 20}; }},
      {"ranges=", 1, [] { return image_desc.ranges.empty(); }},
      {"savename=out", 0, [] { return text(run_settings.save_name) == "out"; }},
      {"tweaklzw=3/4", 0, [] { return run_settings.tweak_lzw[0] == 3 && run_settings.tweak_lzw[1] == 4; }},
      {"minstack=1200", 0, [] { return formula_settings.min_stack == 1200; }},
      {"mathtolerance=0.1/0.2", 0,
       [] { return image_desc.math_tolerance[0] == 0.1 && image_desc.math_tolerance[1] == 0.2; }},
      {"exitmode=1c", 0, [] { return adapter_settings.exit_mode == 0x1C; }},
      {"textcolors=1f//77", 0,
       [] {
         const auto& t = adapter_settings.text_colors;
         return t[0] == 0x1F && t[1] == 7 && t[2] == 0x7F;  // fg = bg: foreground becomes 15
       }},
      {"textcolors=08", 0, [] { return adapter_settings.text_colors[0] == 0x0F; }},
      {"textcolors=mono", 0,
       [] {
         const auto& t = adapter_settings.text_colors;
         return t[1] == 7 && t[6] == 112 && t[28] == 112 && t[0] == 15 && t[25] == 15;
       }},
      {"potential=255/820/150", 1,
       [] {
         return image_desc.pot_params[0] == 255 && image_desc.pot_params[1] == 820 &&
                image_desc.pot_params[2] == 150 && image_desc.pot_16bit == 0;
       }},
      {"potential=255/2.5/150/16bit", 1,
       [] { return image_desc.pot_params[1] == 2.5 && image_desc.pot_16bit == 1; }},
      {"params=1/2.5", 1,
       [] {
         return image_desc.params[0] == 1 && image_desc.params[1] == 2.5 &&
                image_desc.params[2] == 0 && params_state.params_given;
       }},
      {"miim=d/r/1/2", 1,
       [] {
         return image_desc.miim_method == 1 && image_desc.miim_side == 1 &&
                image_desc.params[0] == 1 && image_desc.params[1] == 2 && image_desc.params[2] == 0;
       }},
      {"initorbit=pixel", 1, [] { return image_desc.init_orbit_mode == 2; }},
      {"initorbit=0.5/-1", 1,
       [] {
         return image_desc.init_orbit_mode == 1 && image_desc.init_orbit.re == 0.5 &&
                image_desc.init_orbit.im == -1;
       }},
      {"orbitname=mandel", 1, [] { return image_desc.julibrot_orbit_type == TYPE_MANDEL; }},
      {"3dmode=red-blue", 1, [] { return image_desc.julibrot_mode == 3; }},
      {"julibrot3d=64/1.5", 1,
       [] {
         return image_desc.julibrot_z_dots == 64 && image_desc.julibrot_origin == 1.5f &&
                image_desc.julibrot_depth == 8.0f;
       }},
      {"julibroteyes=3", 1, [] { return image_desc.julibrot_eyes == 3.0f; }},
      {"julibrotfromto=1/2/3/4", 1,
       [] {
         return image_desc.julibrot_mx_max == 1 && image_desc.julibrot_mx_min == 2 &&
                image_desc.julibrot_my_max == 3 && image_desc.julibrot_my_min == 4;
       }},
      {"corners=-2/2/-1.5/1.5", 1,
       [] {
         const ImageDescription& d = image_desc;
         return d.use_center_mag == 0 && d.xmin == -2 && d.xmax == 2 && d.ymin == -1.5 &&
                d.ymax == 1.5 && d.x3rd == -2 && d.y3rd == -1.5 && params_state.corners_given;
       }},
      {"corners=-2/2/-1.5/1.5/-2.5/-1", 1,
       [] { return image_desc.x3rd == -2.5 && image_desc.y3rd == -1; }},
      {"corners=", 0, [] { return image_desc.use_center_mag == 0 && !params_state.corners_given; }},
      {"center-mag=", 0, [] { return image_desc.use_center_mag == 1 && !params_state.corners_given; }},
      {"viewwindows=2/1.5/no/320", 1,
       [] {
         const ImageDescription& d = image_desc;
         return d.view_window == 1 && d.view_reduction == 2.0f && d.final_aspect == 1.5f &&
                d.view_crop == 0 && d.view_x_dots == 320 && d.view_y_dots == 0;
       }},
      {"viewwindows", 1,
       [] { return image_desc.view_window == 1 && image_desc.view_reduction == 4.2f; }},
      {"aspectdrift=0", 1, [] { return run_settings.aspect_drift == 0.0f; }},
      {"invert=1.5", 1, [] { return image_desc.invert == 1 && image_desc.inversion[0] == 1.5; }},
      {"invert=1/2/3", 1, [] { return image_desc.invert == 3 && image_desc.inversion[2] == 3; }},
      {"invert=0", 1, [] { return image_desc.invert == 0; }},
      {"olddemmcolors=yes", 0, [] { return image_desc.old_dem_colors == 1; }},
      {"askvideo=no", 0, [] { return run_settings.ask_video == 0; }},
      {"ramvideo=anything", 0, [] { return true; }},
      {"float=yes", 3, [] { return image_desc.float_flag == 1; }},
      {"fastrestore=y", 0, [] { return run_settings.fast_restore == 1; }},
      {"biomorph=0", 1, [] { return image_desc.biomorph == 0; }},
      {"orbitsave=yes", 1, [] { return run_settings.orbit_save == 1; }},
      {"orbitsave=sound", 1, [] { return run_settings.orbit_save == 2; }},
      {"bailout=2100000000", 1, [] { return image_desc.bailout == 2100000000; }},
      {"bailout=4.9", 1, [] { return image_desc.bailout == 4; }},
      {"bailoutest=manr", 1, [] { return image_desc.bailout_test == BAILOUT_MANR; }},
      {"bailoutest=or", 1, [] { return image_desc.bailout_test == BAILOUT_OR; }},
      {"symmetry=pi", 1, [] { return image_desc.symmetry_override == 5; }},
      {"symmetry=none", 1, [] { return image_desc.symmetry_override == 0; }},
      {"periodicity=show", 1, [] { return image_desc.periodicity == -1; }},
      {"periodicity=no", 1, [] { return image_desc.periodicity == 0; }},
      {"periodicity=-4", 1, [] { return image_desc.periodicity == -4; }},
      {"logmap=old", 1, [] { return image_desc.log_map == -1; }},
      {"logmap=yes", 1, [] { return image_desc.log_map == 1; }},
      {"logmap=-20.7", 1, [] { return image_desc.log_map == -20; }},
      {"logmode=table", 1, [] { return image_desc.log_mode == 2; }},
      {"logmode=fly", 1, [] { return image_desc.log_mode == 1; }},
      {"debugflag=3201", 0, [] { return run_settings.debug_flag == 3200 && run_settings.timer_flag == 1; }},
      {"debug=110", 0, [] { return run_settings.debug_flag == 110 && run_settings.timer_flag == 0; }},
      {"rseed=77", 1, [] { return image_desc.rseed == 77 && image_desc.rseed_given == 1; }},
      {"orbitdelay=10", 0, [] { return run_settings.orbit_delay == 10; }},
      {"showdot=m/4", 0,
       [] { return run_settings.show_dot_auto == 'm' && run_settings.show_dot_size == 4; }},
      {"showdot=-5/-2", 0,
       [] { return run_settings.show_dot == -1 && run_settings.show_dot_size == 0; }},
      {"showdot=", 0, [] { return run_settings.show_dot == 15 && run_settings.show_dot_auto == 0; }},
      {"showorbit=yes", 0, [] { return run_settings.show_orbit == 1; }},
      {"decomp=256/50", 1,
       [] {
         return image_desc.decomp[0] == 256 && image_desc.decomp[1] == 50 && image_desc.bailout == 50;
       }},
      {"distest=100000", 1,
       [] { return image_desc.dist_est == 100000 && image_desc.dist_est_width == 71; }},
      {"distest=1/2/640/480", 1,
       [] {
         return image_desc.dist_est_width == 2 && image_desc.pseudo_x == 640 &&
                image_desc.pseudo_y == 480;
       }},
      {"distest=1/2/640/-480", 1, [] { return image_desc.pseudo_x == 0 && image_desc.pseudo_y == 0; }},
      {"formulaname=eighteencharacters", 1,
       [] { return text(image_desc.formula_name) == "eighteencharacters"; }},
      {"lfile=plants.l", 1, [] { return text(image_desc.lsys_file) == "plants.l"; }},
      {"lname=koch", 1, [] { return text(image_desc.lsys_name) == "koch"; }},
      {"ifsfile=ferns", 1, [] { return text(image_desc.ifs_file) == "ferns.ifs"; }},
      {"ifs3d=fern", 1, [] { return text(image_desc.ifs_name) == "fern"; }},
      {"parmfile=mine", 1, [] { return text(param_files.parameter_file) == "mine.par"; }},
      // Display output, 3D and printing.
      {"tplus=no", 0, [] { return adapter_settings.tplus == 0; }},
      {"noninterlaced=yes", 0, [] { return adapter_settings.non_interlaced == 1; }},
      {"maxcolorres=24", 0, [] { return run_settings.max_color_res == 24; }},
      {"pixelzoom=3", 0, [] { return adapter_settings.pixel_zoom == 3; }},
      {"pixelzoom=7", 0, [] { return adapter_settings.pixel_zoom == 0; }},
      {"warn=yes", 0, [] { return run_settings.overwrite == 0; }},
      {"warn=no", 0, [] { return run_settings.overwrite == 1; }},
      {"overwrite=yes", 0, [] { return run_settings.overwrite == 1; }},
      {"gif87a=y", 0, [] { return run_settings.gif87a == 1; }},
      {"dither=y", 0, [] { return run_settings.dither == 1; }},
      {"savetime=-5", 0, [] { return run_settings.save_time == -5; }},
      {"autokey=record", 0, [] { return key_script_settings.mode == 2; }},
      {"autokey=play", 0, [] { return key_script_settings.mode == 1; }},
      {"autokeyname=demo", 0, [] { return text(key_script_settings.key_file) == "demo.key"; }},
      {"stereo=4", 3, [] { return three_d_settings.glasses_type == 4; }},
      {"rotation=10/20/30", 3,
       [] { return three_d_settings.x_rot == 10 && three_d_settings.y_rot == 20 && three_d_settings.z_rot == 30; }},
      {"perspective=150", 3, [] { return three_d_settings.viewer_distance == 150; }},
      {"xyshift=-3/4", 3, [] { return three_d_settings.x_shift == -3 && three_d_settings.y_shift == 4; }},
      {"interocular=3", 3, [] { return three_d_settings.eye_separation == 3; }},
      {"converge=-2", 3, [] { return three_d_settings.x_trans == -2; }},
      {"crop=0/100/5/6", 3,
       [] { return three_d_settings.red_crop_right == 100 && three_d_settings.blue_crop_right == 6; }},
      {"bright=50/60", 3, [] { return three_d_settings.red_bright == 50 && three_d_settings.blue_bright == 60; }},
      {"xyadjust=1/2", 3, [] { return three_d_settings.x_adjust == 1 && three_d_settings.y_adjust == 2; }},
      {"3d=yes", 6, [] { return three_d_settings.display_3d == 1; }},
      {"3d=no", 2, [] { return three_d_settings.display_3d == 0; }},
      {"3d=overlay", 6,
       [] { return three_d_settings.display_3d == 1 && three_d_settings.overlay_3d == 0; }},
      {"sphere=yes", 2, [] { return three_d_settings.sphere == 1; }},
      {"scalexyz=50/60/70", 2,
       [] {
         return three_d_settings.x_scale == 50 && three_d_settings.y_scale == 60 &&
                three_d_settings.roughness == 70;
       }},
      {"roughness=-10", 2, [] { return three_d_settings.roughness == -10; }},
      {"waterline=5", 2, [] { return three_d_settings.water_line == 5; }},
      {"filltype=-1", 2, [] { return three_d_settings.fill_type == -1; }},
      {"lightsource=1/2/3", 2, [] { return three_d_settings.light_source[2] == 3; }},
      {"smoothing=2", 2, [] { return three_d_settings.light_avg == 2; }},
      {"latitude=-45/45", 2, [] { return three_d_settings.z_rot == -45 && three_d_settings.x_scale == 45; }},
      {"longitude=170/10", 2, [] { return three_d_settings.x_rot == 170 && three_d_settings.y_rot == 10; }},
      {"radius=80", 2, [] { return three_d_settings.y_scale == 80; }},
      {"transparent=7", 2,
       [] { return three_d_settings.transparent[0] == 7 && three_d_settings.transparent[1] == 7; }},
      {"preview=yes", 2, [] { return three_d_settings.preview == 1; }},
      {"showbox=yes", 2, [] { return three_d_settings.show_box == 1; }},
      {"coarse=3", 2, [] { return three_d_settings.preview_factor == 3; }},
      {"randomize=7", 2, [] { return three_d_settings.randomize == 7; }},
      {"ambient=100", 2, [] { return three_d_settings.ambient == 100; }},
      {"haze=0", 2, [] { return three_d_settings.haze == 0; }},
      {"fullcolor=yes", 2, [] { return three_d_settings.full_color == 1; }},
      {"truecolor=yes", 2, [] { return run_settings.true_color == 1; }},
      {"usegrayscale=yes", 2, [] { return three_d_settings.use_grayscale == 1; }},
      {"monitorwidth=11.5", 2, [] { return three_d_settings.monitor_width == 11.5f; }},
      {"targa_overlay=yes", 2, [] { return three_d_settings.targa_overlay == 1; }},
      {"background=51/153/200", 2,
       [] { return three_d_settings.background[1] == 153 && three_d_settings.background[2] == 200; }},
      {"lightname=Light1", 0, [] { return text(three_d_settings.light_name) == "Light1"; }},
      {"ray=6", 2, [] { return three_d_settings.ray == 6; }},
      {"brief=yes", 2, [] { return three_d_settings.brief == 1; }},
      {"release=1920", 2, [] { return image_desc.image_release == 1920; }},
      {"curdir=yes", 0, [] { return run_settings.cur_dir == 1; }},
      {"printer=hp", 0, [] { return print_settings.printer_type == 1 && print_settings.resolution == 75; }},
      {"printer=ps", 0, [] { return print_settings.printer_type == 5 && print_settings.resolution == 150; }},
      {"printer=psh/300/2", 0,
       [] {
         return print_settings.printer_type == 6 && print_settings.resolution == 300 &&
                print_settings.port == 2;
       }},
      {"printer=xx/100/-1", 0,
       [] {
         return print_settings.printer_type == 2 && print_settings.resolution == 100 &&
                print_settings.print_to_file == 1 && print_settings.port == 1;
       }},
      {"printfile=out.prn", 0,
       [] { return print_settings.print_to_file == 1 && text(print_settings.print_name) == "out.prn"; }},
      {"rleps=yes", 0, [] { return print_settings.run_length_eps == 1; }},
      {"colorps=yes", 0, [] { return print_settings.color_ps == 1; }},
      {"epsf=2", 0,
       [] {
         return print_settings.epsf == 2 && print_settings.printer_type == 5 &&
                print_settings.print_to_file == 1 && text(print_settings.print_name) == "kalei001.eps";
       }},
      {"title=yes", 0, [] { return print_settings.title == 1; }},
      {"translate=yes", 0, [] { return print_settings.translate == 1; }},
      {"translate=5", 0, [] { return print_settings.translate == 5; }},
      {"translate=1", 0, [] { return print_settings.translate == 0; }},
      {"translate=other", 0, [] { return print_settings.translate == 0; }},
      {"plotstyle=2", 0, [] { return print_settings.halftone[2] == 2; }},
      {"halftone=10/-1/3", 0,
       [] {
         const PrintSettings& p = print_settings;
         return p.halftone_on == 1 && p.halftone[0] == 10 && p.halftone[1] == 45 && p.halftone[2] == 3;
       }},
      {"linefeed=crlf", 0, [] { return print_settings.line_feed == 0; }},
      {"linefeed=lf", 0, [] { return print_settings.line_feed == 2; }},
      {"linefeed=cr", 0, [] { return print_settings.line_feed == 1; }},
      {"comport=2/1200/7e2", 0,
       [] { return print_settings.com_port == 2 && print_settings.com_params == (0x80 | 0x18 | 0x04 | 0x02); }},
      {"comport=1/19200", 0, [] { return print_settings.com_params == (0xE0 | 0x03); }},
      {"sound=off", 0, [] { return sound_settings.flags == 8; }},
      {"sound=beep", 0, [] { return sound_settings.flags == 9; }},
      {"sound=yes/p/q", 0, [] { return sound_settings.flags == (1 | 8 | 64); }},
      {"sound=y/m", 0, [] { return sound_settings.flags == (3 | 32); }},
      {"sound=z/f", 0, [] { return sound_settings.flags == 4; }},  // no FM hardware
      {"hertz=880", 0, [] { return sound_settings.base_hertz == 880; }},
      {"volume=100", 0, [] { return sound_settings.volume == (100 & 63); }},
      {"attenuate=high", 0, [] { return sound_settings.attenuate == 3; }},
      {"polyphony=0", 0, [] { return sound_settings.polyphony == 1; }},
      {"polyphony=9", 0, [] { return sound_settings.polyphony == 8; }},
      {"wavetype=17", 0, [] { return sound_settings.wave_type == 1; }},
      {"attack=31", 0, [] { return sound_settings.attack == 15; }},
      {"decay=3", 0, [] { return sound_settings.decay == 3; }},
      {"sustain=2", 0, [] { return sound_settings.sustain == 2; }},
      {"srelease=20", 0, [] { return sound_settings.release == 4; }},
      {"scalemap=12/0/x/3", 0,
       [] {
         const SoundSettings& s = sound_settings;
         return s.scale_map[0] == 12 && s.scale_map[1] == 2 && s.scale_map[2] == 3 && s.scale_map[3] == 3;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    reset_all();
    EXPECT_EQ(parse_argument(c.token, PARSE_COMMAND_LINE), c.code);
    if (c.check != nullptr) {
      EXPECT_TRUE(c.check());
    }
    if (c.code >= 0) {
      EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.front());
    }
  }
}

TEST_F(Keywords, YesNoReadsTheFirstCharacter) {
  const char* tokens[] = {"gif87a=yes", "gif87a=Y", "gif87a=yellow", "gif87a=y/n"};
  for (const char* t : tokens) {
    SCOPED_TRACE(t);
    scan_to_defaults();
    EXPECT_EQ(parse_argument(t, PARSE_COMMAND_LINE), 0);
    EXPECT_EQ(run_settings.gif87a, 1);
  }
  for (const char* t : {"gif87a=no", "gif87a=N", "gif87a=nope"}) {
    SCOPED_TRACE(t);
    run_settings.gif87a = 1;
    EXPECT_EQ(parse_argument(t, PARSE_COMMAND_LINE), 0);
    EXPECT_EQ(run_settings.gif87a, 0);
  }
  for (const char* t : {"gif87a", "gif87a=", "gif87a=1", "gif87a=true", "gif87a=/yes"}) {
    SCOPED_TRACE(t);
    messages.clear();
    EXPECT_EQ(parse_argument(t, PARSE_COMMAND_LINE), -1);
    EXPECT_EQ(messages.size(), 1u);
  }
}

// Every one of these fails a check of its keyword and is reported with the token itself.
TEST_F(Keywords, BadValuesAreReportedWithTheToken) {
  const char* bad[] = {"batch=maybe",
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
  for (const char* t : bad) {
    SCOPED_TRACE(t);
    scan_to_defaults();
    const ImageDescription before = image_desc;
    EXPECT_EQ(parse_argument(t, PARSE_COMMAND_LINE), -1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string("Oops. I couldn't understand the argument:\n  ") + t +
                               "\n\n(see the Startup Help screens or documentation for a complete\n"
                               " argument list with descriptions)");
    // A refused value changes nothing the image depends on.
    EXPECT_EQ(image_desc.max_iter, before.max_iter);
    EXPECT_EQ(image_desc.fractal_type, before.fractal_type);
    EXPECT_EQ(image_desc.xmin, before.xmin);
    EXPECT_EQ(image_desc.params[0], before.params[0]);
    EXPECT_EQ(image_desc.ranges, before.ranges);
  }
}

TEST_F(Keywords, AfterTheFirstPassTheMessageHasNoHelpLine) {
  params_state.first_pass = false;
  const std::string token(90, 'q');
  EXPECT_EQ(parse_argument(token, PARSE_COMMAND_LINE), -1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Oops. I couldn't understand the argument:\n  " + std::string(70, 'q'));
}

TEST_F(Keywords, DefaultsOfAStartWithoutArguments) {
  EXPECT_EQ(image_desc.fractal_type, 0);
  EXPECT_EQ(image_desc.max_iter, 150);
  EXPECT_EQ(image_desc.inside, 1);
  EXPECT_EQ(image_desc.outside, -1);
  EXPECT_EQ(image_desc.scan_mode, 'g');
  EXPECT_EQ(image_desc.symmetry_override, 999);
  EXPECT_EQ(image_desc.xmin, -2.5);
  EXPECT_EQ(image_desc.ymax, 1.5);
  EXPECT_EQ(image_desc.image_release, 2000);
  EXPECT_EQ(image_desc.use_center_mag, 1);
  EXPECT_EQ(image_desc.julibrot_orbit_type, 1);
  EXPECT_EQ(image_desc.julibrot_z_dots, 128);
  EXPECT_EQ(image_desc.dist_est_width, 71);
  EXPECT_EQ(text(image_desc.formula_file), "kaleidon.frm");
  EXPECT_EQ(text(image_desc.lsys_file), "kaleidon.l");
  EXPECT_EQ(text(image_desc.ifs_file), "kaleidon.ifs");
  EXPECT_EQ(text(param_files.parameter_file), "kaleidon.par");
  EXPECT_EQ(text(param_files.image_to_load), "./");
  EXPECT_EQ(image_desc.trig_index[0], function_index("sin"));
  EXPECT_EQ(image_desc.trig_index[1], function_index("sqr"));
  EXPECT_EQ(image_desc.trig_index[2], function_index("sinh"));
  EXPECT_EQ(image_desc.trig_index[3], function_index("cosh"));
  EXPECT_EQ(run_settings.initial_mode, -1);
  EXPECT_EQ(run_settings.ask_video, 1);
  EXPECT_EQ(run_settings.max_color_res, 8);
  EXPECT_EQ(param_writer_settings.record_colors, 'a');
  EXPECT_EQ(palette_settings.cycle_limit, 55);
  EXPECT_EQ(sound_settings.flags, 9);
  EXPECT_EQ(sound_settings.base_hertz, 440);
  EXPECT_EQ(sound_settings.scale_map[11], 12);
  EXPECT_EQ(print_settings.printer_type, 2);
  EXPECT_EQ(print_settings.resolution, 60);
  EXPECT_EQ(print_settings.halftone[4], 75);
  EXPECT_EQ(adapter_settings.tplus, 1);
  const ThreeDSettings& t = three_d_settings;
  EXPECT_EQ(t.preview_factor, 20);
  EXPECT_EQ(t.red_crop_left, 4);
  EXPECT_EQ(t.blue_crop_right, 4);
  EXPECT_EQ(t.red_bright, 80);
  EXPECT_EQ(t.roughness, 30);
  EXPECT_EQ(t.ambient, 20);
  EXPECT_EQ(t.background[0], 51);
  EXPECT_EQ(t.x_rot, 60);
  EXPECT_EQ(t.y_rot, 30);
  EXPECT_EQ(t.x_scale, 90);
  EXPECT_EQ(t.light_source[1], -1);
}

TEST_F(Keywords, ThreeDDefaultsFollowTheSphereSetting) {
  parse_argument("rotation=1/2/3", PARSE_COMMAND_LINE);
  parse_argument("sphere=yes", PARSE_COMMAND_LINE);
  EXPECT_EQ(parse_argument("3d=yes", PARSE_COMMAND_LINE), CHANGE_3D_ON);
  const ThreeDSettings& t = three_d_settings;
  // Longitude 180/0, latitude -90/90, radius 100 in the shared storage.
  EXPECT_EQ(t.x_rot, 180);
  EXPECT_EQ(t.y_rot, 0);
  EXPECT_EQ(t.z_rot, -90);
  EXPECT_EQ(t.x_scale, 90);
  EXPECT_EQ(t.y_scale, 100);
  EXPECT_EQ(t.fill_type, 2);
  EXPECT_EQ(t.light_source[1], 1);
  EXPECT_EQ(parse_argument("reset", PARSE_COMMAND_LINE), CHANGE_RESET);
  EXPECT_EQ(t.sphere, 0);
  EXPECT_EQ(t.display_3d, 0);
  EXPECT_EQ(t.x_rot, 60);
}

TEST_F(Keywords, PaletteStringInterpolatesAndFillsGrey) {
  ASSERT_EQ(parse_argument("colors=000<3>zzz", PARSE_COMMAND_LINE), CHANGE_NONE);
  const Palette& p = palette_settings.palette;
  const int expected[5] = {0, 16, 32, 47, 63};  // (63k + 0(4-k) + 2) / 4
  for (int e = 0; e < 5; ++e)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p[3 * e + c], expected[e]) << "entry " << e;
  for (int e = 5; e < 256; ++e) EXPECT_EQ(p[3 * e], 40);
  EXPECT_EQ(palette_settings.preloaded, 1);
  EXPECT_EQ(palette_settings.source, PALETTE_CHANGED);

  // Components interpolate on their own; an equal component is copied.
  ASSERT_EQ(parse_argument("colors=0_z<2>z_0", PARSE_COMMAND_LINE), CHANGE_NONE);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 36);
  EXPECT_EQ(p[2], 63);
  EXPECT_EQ(p[3], (63 * 1 + 0 * 2 + 1) / 3);
  EXPECT_EQ(p[4], 36);
  EXPECT_EQ(p[5], (0 * 1 + 63 * 2 + 1) / 3);
  EXPECT_EQ(p[9], 63);
}

TEST_F(Keywords, PaletteStringOfMoreThan256EntriesIsBad) {
  EXPECT_EQ(parse_argument("colors=000<254>zzz", PARSE_COMMAND_LINE), CHANGE_NONE);
  EXPECT_EQ(palette_settings.palette[255 * 3], 63);
  EXPECT_EQ(parse_argument("colors=000<255>zzz", PARSE_COMMAND_LINE), -1);
  std::string many = "colors=";
  for (int i = 0; i < 257; ++i) many += "abc";
  EXPECT_EQ(parse_argument(many, PARSE_COMMAND_LINE), -1);
}

TEST_F(Keywords, PaletteFromAMapFile) {
  write("maps/Blues.map", "0 0 255\n");
  EXPECT_EQ(parse_argument("colors=@maps/Blues.map", PARSE_COMMAND_LINE), CHANGE_NONE);
  EXPECT_EQ(text(palette_settings.map_name), "maps/Blues.map");
  EXPECT_EQ(palette_settings.source, PALETTE_MAP);
  // With a map loader installed, the map becomes the preloaded palette.
  ParamServices s;
  s.load_map_file = [](const char*, Palette& p) {
    p.fill(7);
    return 0;
  };
  set_param_services(s);
  EXPECT_EQ(parse_argument("colors=@maps/Blues.map", PARSE_COMMAND_LINE), CHANGE_NONE);
  EXPECT_EQ(palette_settings.preloaded, 1);
  EXPECT_EQ(palette_settings.palette[100], 7);
  s.load_map_file = [](const char*, Palette&) { return 1; };
  set_param_services(s);
  EXPECT_EQ(parse_argument("colors=@maps/Blues.map", PARSE_COMMAND_LINE), -1);
}

TEST_F(Keywords, CornersWithManyDigitsAskForArbitraryPrecision) {
  const std::string x = "-0.7453000000000000000000001";  // 25 significant digits
  const std::string token = "corners=" + x + "/-0.7452/0.1127/0.1128";
  ASSERT_EQ(parse_argument(token, PARSE_COMMAND_LINE), CHANGE_RECALC);
  EXPECT_EQ(image_desc.arb_precision, 1);
  EXPECT_EQ(image_desc.bf_digits, 25);
  ASSERT_EQ(params_state.precision_texts.size(), 4u);
  EXPECT_EQ(params_state.precision_texts[0], x);
  EXPECT_DOUBLE_EQ(image_desc.xmin, -0.7453);

  scan_to_defaults();
  ASSERT_EQ(parse_argument("corners=-0.7453/-0.7452/0.1127/0.1128", PARSE_COMMAND_LINE), 1);
  EXPECT_EQ(image_desc.arb_precision, 0);
  run_settings.debug_flag = 3200;  // forces it
  ASSERT_EQ(parse_argument("corners=-0.7453/-0.7452/0.1127/0.1128", PARSE_COMMAND_LINE), 1);
  EXPECT_EQ(image_desc.arb_precision, 1);
}

TEST_F(Keywords, CenterMagGivesTheCorners) {
  // The default region: centre (-0.5, 0), magnification 2/3.
  ASSERT_EQ(parse_argument("center-mag=-0.5/0/0.6666666666666666", PARSE_COMMAND_LINE), 1);
  EXPECT_NEAR(image_desc.xmin, -2.5, 1e-12);
  EXPECT_NEAR(image_desc.xmax, 1.5, 1e-12);
  EXPECT_NEAR(image_desc.ymin, -1.5, 1e-12);
  EXPECT_NEAR(image_desc.ymax, 1.5, 1e-12);
  EXPECT_EQ(image_desc.x3rd, image_desc.xmin);
  EXPECT_EQ(image_desc.use_center_mag, 1);
  EXPECT_TRUE(params_state.corners_given);

  // An x magnification factor of 0 reads as 1; a rotation of 90 degrees turns the corners.
  ASSERT_EQ(parse_argument("center-mag=1/2/1/0/90", PARSE_COMMAND_LINE), 1);
  // h = 1, w = 4/3: top-left (-w, h) turns to (h, w) about the centre.
  EXPECT_NEAR(image_desc.xmin, 1 + 1.0, 1e-12);
  EXPECT_NEAR(image_desc.ymax, 2 + 4.0 / 3, 1e-12);
  EXPECT_NEAR(image_desc.x3rd, 1 - 1.0, 1e-12);
  EXPECT_NEAR(image_desc.y3rd, 2 + 4.0 / 3, 1e-12);
}

TEST_F(Keywords, CornersAreIgnoredForTheCellularType) {
  ASSERT_EQ(parse_argument("type=cellular", PARSE_COMMAND_LINE), 1);
  const double xmin = image_desc.xmin;
  EXPECT_EQ(parse_argument("corners=-9/9/-9/9", PARSE_COMMAND_LINE), 1);
  EXPECT_EQ(parse_argument("center-mag=0/0/1", PARSE_COMMAND_LINE), 1);
  EXPECT_EQ(image_desc.xmin, xmin);
  EXPECT_FALSE(params_state.corners_given);
}

TEST_F(Keywords, TypeKeepsGivenCornersAndParameters) {
  ASSERT_EQ(parse_argument("type=julia", PARSE_COMMAND_LINE), 1);
  const FractalTypeSpec& julia = type_row(TYPE_JULIA);
  EXPECT_EQ(image_desc.xmin, static_cast<double>(julia.xmin));
  EXPECT_EQ(image_desc.y3rd, static_cast<double>(julia.ymin));
  double defaults[MAX_PARAMS] = {};
  set_default_params(TYPE_JULIA, defaults);
  EXPECT_EQ(image_desc.params[0], defaults[0]);

  scan_to_defaults();
  parse_argument("corners=-1/1/-1/1", PARSE_COMMAND_LINE);
  parse_argument("params=0.25/0.5", PARSE_COMMAND_LINE);
  ASSERT_EQ(parse_argument("type=julia", PARSE_COMMAND_LINE), 1);
  EXPECT_EQ(image_desc.xmin, -1);
  EXPECT_EQ(image_desc.params[1], 0.5);
  // reset forgets that they were given.
  parse_argument("reset", PARSE_COMMAND_LINE);
  ASSERT_EQ(parse_argument("type=julia", PARSE_COMMAND_LINE), 1);
  EXPECT_EQ(image_desc.xmin, static_cast<double>(julia.xmin));
}

TEST_F(Keywords, ResetKeepsTheGeneralSettings) {
  parse_argument("formulafile=mine.frm", PARSE_COMMAND_LINE);
  parse_argument("viewwindows=2", PARSE_COMMAND_LINE);
  parse_argument("rseed=5", PARSE_COMMAND_LINE);
  parse_argument("maxiter=999", PARSE_COMMAND_LINE);
  parse_argument("hertz=100", PARSE_COMMAND_LINE);
  ASSERT_EQ(parse_argument("reset=1960", PARSE_COMMAND_LINE), CHANGE_RESET);
  EXPECT_EQ(image_desc.max_iter, 150);
  EXPECT_EQ(sound_settings.base_hertz, 440);
  EXPECT_EQ(text(image_desc.formula_file), "mine.frm");
  EXPECT_EQ(image_desc.view_reduction, 2.0f);
  EXPECT_EQ(image_desc.rseed, 5);
  EXPECT_EQ(image_desc.image_release, 1960);
}

TEST_F(Keywords, StartupOnlyKeywordsAreRefusedInEntriesLoadedByTheProgram) {
  const char* startup_only[] = {"batch=yes",     "maxhistory=5",  "adapter=vga",    "afi=yes",
                                "textsafe=yes",  "vesadetect=no", "biospalette=no", "fpu=387",
                                "exitnoask=yes", "makedoc",       "makepar=x.par/y"};
  for (const char* t : startup_only) {
    SCOPED_TRACE(t);
    messages.clear();
    EXPECT_EQ(parse_argument(t, PARSE_ENTRY), -1);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(params_state.end.action, EndAction::NONE);
  }
  EXPECT_EQ(run_settings.batch, 0);
  // Debugging value 110 lets them through; other modes accept them.
  run_settings.debug_flag = 110;
  EXPECT_EQ(parse_argument("maxhistory=5", PARSE_ENTRY), CHANGE_SETUP);
  run_settings.debug_flag = 0;
  EXPECT_EQ(parse_argument("maxhistory=6", PARSE_ENTRY_ARG), CHANGE_SETUP);
  EXPECT_EQ(startup_settings.max_history, 6);
}

TEST_F(Keywords, FirstPassOnlyKeywords) {
  params_state.first_pass = false;
  adapter_settings.text_safe = 0;
  parse_argument("savename=later", PARSE_COMMAND_LINE);
  parse_argument("lightname=later", PARSE_COMMAND_LINE);
  parse_argument("textsafe=bios", PARSE_COMMAND_LINE);
  EXPECT_EQ(text(run_settings.save_name), "kalei001");
  EXPECT_EQ(text(three_d_settings.light_name), "kalei001");
  EXPECT_EQ(adapter_settings.text_safe, 0);
  // From an entry loaded by the program they still apply.
  parse_argument("savename=inentry", PARSE_ENTRY);
  parse_argument("lightname=inentry", PARSE_ENTRY);
  EXPECT_EQ(text(run_settings.save_name), "inentry");
  EXPECT_EQ(text(three_d_settings.light_name), "inentry");
}

TEST_F(Keywords, FilenameInAnEntryNeeds3D) {
  EXPECT_EQ(parse_argument("filename=pic.gif", PARSE_ENTRY), -1);
  parse_argument("3d=yes", PARSE_ENTRY);
  EXPECT_EQ(parse_argument("filename=pic.gif", PARSE_ENTRY), CHANGE_SETUP);
  EXPECT_EQ(param_files.image_given, 1);
}

TEST_F(Keywords, VideoKeysGoThroughTheVideoTableWhenOneIsInstalled) {
  ParamServices s;
  s.video_mode_of_key = [](int key) { return key == 1061 ? 5 : -1; };
  set_param_services(s);
  EXPECT_EQ(parse_argument("video=F3", PARSE_COMMAND_LINE), CHANGE_SETUP);
  EXPECT_EQ(run_settings.initial_mode, 5);
  EXPECT_EQ(parse_argument("video=F4", PARSE_COMMAND_LINE), -1);
  EXPECT_EQ(run_settings.initial_mode, 5);
  EXPECT_EQ(run_settings.initial_mode_key, 1061);
}

TEST_F(Keywords, EndOfRunKeywordsAreHandedToTheCaller) {
  EXPECT_EQ(parse_argument("makedoc", PARSE_COMMAND_LINE), CHANGE_NONE);
  EXPECT_EQ(params_state.end.action, EndAction::MAKEDOC);
  EXPECT_EQ(text(params_state.end.file), "kaleidon.doc");

  params_state.end = {};
  EXPECT_EQ(parse_argument("makemig=3/2", PARSE_COMMAND_LINE), CHANGE_NONE);
  EXPECT_EQ(params_state.end.action, EndAction::MAKEMIG);
  EXPECT_EQ(params_state.end.x, 3);
  EXPECT_EQ(params_state.end.y, 2);

  // makepar: without an entry name and with neither image nor map it is bad.
  params_state.end = {};
  EXPECT_EQ(parse_argument("makepar=Out", PARSE_COMMAND_LINE), -1);
  EXPECT_EQ(parse_argument("makepar=Out/Twenty_Characters_Long", PARSE_COMMAND_LINE), 0);
  EXPECT_EQ(params_state.end.action, EndAction::MAKEPAR);
  EXPECT_EQ(text(params_state.end.file), "Out.par");
  EXPECT_EQ(text(params_state.end.entry), "Twenty_Characters_");
  // An existing directory before the last '/' makes the whole value the file name.
  std::filesystem::create_directory(dir_ / "sets");
  param_files.image_to_load = ImageDescription::file_name("pics/Leaf.gif");
  param_files.image_given = 1;
  EXPECT_EQ(parse_argument("makepar=sets/new.par", PARSE_COMMAND_LINE), 0);
  EXPECT_EQ(text(params_state.end.file), "sets/new.par");
  EXPECT_EQ(text(params_state.end.entry), "Leaf");
}

TEST_F(Keywords, FileKeywordsMergeIntoTheStoredName) {
  std::filesystem::create_directory(dir_ / "Frm");
  EXPECT_EQ(parse_argument("formulafile=Frm", PARSE_COMMAND_LINE), CHANGE_RECALC);
  EXPECT_EQ(text(image_desc.formula_file), "Frm/kaleidon.frm");  // a directory keeps the name
  EXPECT_EQ(parse_argument("formulafile=Frm/Mine", PARSE_COMMAND_LINE), CHANGE_RECALC);
  EXPECT_EQ(text(image_desc.formula_file), "Frm/Mine.frm");  // and the extension
  EXPECT_TRUE(messages.empty());
  // A directory that does not exist is a start-up problem, not a bad argument.
  EXPECT_EQ(parse_argument("formulafile=nodir/x.frm", PARSE_COMMAND_LINE), CHANGE_RECALC);
  EXPECT_EQ(text(image_desc.formula_file), "Frm/Mine.frm");
  ASSERT_EQ(params_state.problems.size(), 1u);
  EXPECT_EQ(params_state.problems[0],
            "Can't find formulafile=nodir/x.frm, please check command line");
  // Too long a value is a bad argument.
  EXPECT_EQ(parse_argument("formulafile=" + std::string(80, 'a'), PARSE_COMMAND_LINE), -1);
}

TEST_F(Keywords, DirectoryKeywords) {
  std::filesystem::create_directory(dir_ / "scratch");
  EXPECT_EQ(parse_argument("tempdir=scratch", PARSE_COMMAND_LINE), 0);
  EXPECT_EQ(text(startup_settings.temp_dir), "scratch/");
  EXPECT_EQ(parse_argument("workdir=scratch/", PARSE_COMMAND_LINE), 0);
  EXPECT_EQ(text(param_files.work_dir), "scratch/");
  EXPECT_EQ(parse_argument("orgfrmdir=nowhere", PARSE_INI), 0);
  ASSERT_EQ(params_state.problems.size(), 1u);
  EXPECT_EQ(params_state.problems[0], "Can't find orgfrmdir=nowhere, please check kltools.ini");
  EXPECT_EQ(text(param_files.orgfrm_dir), "");
}

TEST_F(Keywords, RangesWithSeveralStripes) {
  EXPECT_EQ(parse_argument("ranges=1/-3/20/-5/40", PARSE_COMMAND_LINE), 1);
  EXPECT_EQ(image_desc.ranges, (std::vector<int16_t>{1, -1, 3, 20, -1, 5, 40}));
}

}  // namespace
}  // namespace kal::test
