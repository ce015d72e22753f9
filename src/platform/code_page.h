// The PC character set of the text screens (code page 437) as Unicode, for drawing its
// characters with a modern font.
#pragma once
#include <cstdint>

namespace kal {

// The Unicode character that shows PC character `ch`; the control codes show their PC glyphs
// (smileys, arrows), 0 shows as a space.
char32_t cp437_to_unicode(uint8_t ch);

}  // namespace kal
