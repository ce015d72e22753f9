// Keyword handlers with values of a form of their own, and the checks the keyword table's
// one-line handlers share.
#pragma once
#include "params/params_private.h"

namespace kal {

int kw_adapter(const ParsedArgument& a, int mode);
int kw_makedoc(const ParsedArgument& a, int mode);
int kw_makepar(const ParsedArgument& a, int mode);
int kw_makemig(const ParsedArgument& a, int mode);
int kw_reset(const ParsedArgument& a, int mode);
int kw_filename(const ParsedArgument& a, int mode);
int kw_video(const ParsedArgument& a, int mode);
int kw_map(const ParsedArgument& a, int mode);
int kw_colors(const ParsedArgument& a, int mode);
int kw_comment(const ParsedArgument& a, int mode);
int kw_type(const ParsedArgument& a, int mode);
int kw_inside(const ParsedArgument& a, int mode);
int kw_outside(const ParsedArgument& a, int mode);
int kw_function(const ParsedArgument& a, int mode);
int kw_passes(const ParsedArgument& a, int mode);
int kw_ranges(const ParsedArgument& a, int mode);
int kw_textcolors(const ParsedArgument& a, int mode);
int kw_potential(const ParsedArgument& a, int mode);
int kw_params(const ParsedArgument& a, int mode);
int kw_miim(const ParsedArgument& a, int mode);
int kw_corners(const ParsedArgument& a, int mode);
int kw_center_mag(const ParsedArgument& a, int mode);
int kw_viewwindows(const ParsedArgument& a, int mode);
int kw_showdot(const ParsedArgument& a, int mode);
int kw_3d(const ParsedArgument& a, int mode);
int kw_printer(const ParsedArgument& a, int mode);
int kw_comport(const ParsedArgument& a, int mode);
int kw_sound(const ParsedArgument& a, int mode);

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
bool merged_file(const ParsedArgument& a, int mode, FileName& target, int& result,
                 size_t max_chars = 79);
// An existing directory, at most 79 characters, stored with a final '/'.
int directory_keyword(const ParsedArgument& a, int mode, FileName& target);
// A name of at most 18 characters.
int entry_name_keyword(const ParsedArgument& a, EntryName& target, int code);

}  // namespace kal
