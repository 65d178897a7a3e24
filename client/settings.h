// The player's client settings: one record, one small text file "client.cfg"
// shared by the launcher and the game host.
#pragma once
#include <cstddef>
#include <cstdint>

struct Settings {
    char nick[20];     // up to 19 printable ASCII characters
    char key[33];      // 32 lowercase hexadecimal digits, made on first run
    char host[128];    // game server host, printable ASCII without spaces
    uint16_t port;     // 1..65535
    float mouse;       // 0.2..4.0
    float volume;      // 0.0..1.0
    bool fullscreen;
    bool show_fps;
};

extern Settings S;

// Fills S from the file, repairs out-of-range values and makes sure the key
// is valid. True only when a new key had to be made and was saved.
bool settings_load();
// Writes the whole record (through a temporary file and a rename); true when
// the new file is in place.
bool settings_save();
// Creates the settings folder if needed and returns its path (a buffer of
// this module, overwritten by the next call); null when there is no home for
// it or it cannot be created.
const char* settings_dir();

// Puts the built-in values back into S and forgets what the last load saw.
void settings_reset();
// True when the key is exactly 32 digits 0-9 / a-f.
bool settings_key_valid(const char* key);
// Replaces the source of random bytes (null: the system's getrandom). The
// function fills n bytes and returns true on success.
void settings_set_random_source(bool (*fill)(unsigned char* out, size_t n));
