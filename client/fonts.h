// The embedded TrueType files of the UI kit (see fonts.S.in) and their sizes
// in bytes.
#pragma once

extern "C" {
extern const unsigned char font_lato_Regular[];
extern const int font_lato_Regular_size;
extern const unsigned char font_lato_Bold[];
extern const int font_lato_Bold_size;
extern const unsigned char font_title[];
extern const int font_title_size;
}
