// Keyword handlers with values of a form of their own, and the checks the keyword table's
// one-line handlers share.
#pragma once
#include "params/params_private.h"

namespace kal {

int kw_adapter(Settings& s, const ParsedArgument& a, int mode);
int kw_makedoc(Settings& s, const ParsedArgument& a, int mode);
int kw_makepar(Settings& s, const ParsedArgument& a, int mode);
int kw_makemig(Settings& s, const ParsedArgument& a, int mode);
int kw_reset(Settings& s, const ParsedArgument& a, int mode);
int kw_filename(Settings& s, const ParsedArgument& a, int mode);
int kw_video(Settings& s, const ParsedArgument& a, int mode);
int kw_map(Settings& s, const ParsedArgument& a, int mode);
int kw_colors(Settings& s, const ParsedArgument& a, int mode);
int kw_comment(Settings& s, const ParsedArgument& a, int mode);
int kw_type(Settings& s, const ParsedArgument& a, int mode);
int kw_inside(Settings& s, const ParsedArgument& a, int mode);
int kw_outside(Settings& s, const ParsedArgument& a, int mode);
int kw_function(Settings& s, const ParsedArgument& a, int mode);
int kw_passes(Settings& s, const ParsedArgument& a, int mode);
int kw_ranges(Settings& s, const ParsedArgument& a, int mode);
int kw_textcolors(Settings& s, const ParsedArgument& a, int mode);
int kw_potential(Settings& s, const ParsedArgument& a, int mode);
int kw_params(Settings& s, const ParsedArgument& a, int mode);
int kw_miim(Settings& s, const ParsedArgument& a, int mode);
int kw_corners(Settings& s, const ParsedArgument& a, int mode);
int kw_center_mag(Settings& s, const ParsedArgument& a, int mode);
int kw_viewwindows(Settings& s, const ParsedArgument& a, int mode);
int kw_showdot(Settings& s, const ParsedArgument& a, int mode);
int kw_3d(Settings& s, const ParsedArgument& a, int mode);
int kw_printer(Settings& s, const ParsedArgument& a, int mode);
int kw_comport(Settings& s, const ParsedArgument& a, int mode);
int kw_sound(Settings& s, const ParsedArgument& a, int mode);

// Checks shared by the handlers.
int yes_no(const ParsedArgument& a, uint8_t& field, int code);
bool all_integers(const ParsedArgument& a);
bool all_numbers(const ParsedArgument& a);
// "The number" within [lo, hi]; false when it is not an integer or out of range.
bool number_in(const ParsedArgument& a, int lo, int hi);
// Exactly n items, all integers.
bool integers_exactly(const ParsedArgument& a, int n);
// The value merged into a stored file name (at most max_chars characters, else false). The
// merge result is in `result`; an invalid path is reported as a start-up problem.
bool merged_file(Settings& s, const ParsedArgument& a, int mode, FileName& target, int& result,
                 size_t max_chars = 79);
// An existing directory, at most 79 characters, stored with a final '/'.
int directory_keyword(Settings& s, const ParsedArgument& a, int mode, FileName& target);
// A name of at most 18 characters.
int entry_name_keyword(const ParsedArgument& a, EntryName& target, int code);

}  // namespace kal
