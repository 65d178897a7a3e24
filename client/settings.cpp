// Client settings file: load, repair, save. The file holds the player's key,
// so it is private to the user (folder 0700, file 0600) and is replaced
// atomically: a crash mid-save leaves the old file or the new one, never a
// truncated one.
#include "client/settings.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VIRELDA_GAME_HOST
#define VIRELDA_GAME_HOST "play.virelda.example"
#endif

Settings S = {"", "", VIRELDA_GAME_HOST, 7979, 1.0f, 0.8f, false, false};

struct SettingsState {
    char dir[512];
    char file[600];
    // The last load found a file it could not read: keep it as it is rather
    // than replace the player's key with a new one.
    bool keep_file;
    bool (*random)(unsigned char* out, size_t n);
};

static SettingsState g_settings;

static bool settings_getrandom(unsigned char* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(out + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += (size_t)r;
    }
    return true;
}

void settings_set_random_source(bool (*fill)(unsigned char* out, size_t n)) {
    g_settings.random = fill;
}

void settings_reset() {
    memset(&S, 0, sizeof S);
    snprintf(S.host, sizeof S.host, "%s", VIRELDA_GAME_HOST);
    S.port = 7979;
    S.mouse = 1.0f;
    S.volume = 0.8f;
    g_settings.keep_file = false;
}

// mkdir -p with mode 0700 for every folder made; an existing folder is fine.
static bool settings_make_dirs(const char* path) {
    char buf[512];
    size_t n = strlen(path);
    if (n == 0 || n >= sizeof buf) return false;
    memcpy(buf, path, n + 1);
    for (size_t i = 1; i <= n; i++) {
        if (buf[i] != '/' && buf[i] != 0) continue;
        char c = buf[i];
        buf[i] = 0;
        if (mkdir(buf, 0700) != 0 && errno != EEXIST) return false;
        buf[i] = c;
    }
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Folder path without creating it; false when there is no home for it.
static bool settings_dir_path(char* out, size_t cap) {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    int n;
    if (xdg && xdg[0] == '/') {
        n = snprintf(out, cap, "%s/Quarrin", xdg);
    } else {
        const char* home = getenv("HOME");
        if (!home || !home[0]) return false;
        n = snprintf(out, cap, "%s/.config/Quarrin", home);
    }
    // A cut path would name some other folder: refuse instead.
    return n > 0 && (size_t)n < cap;
}

const char* settings_dir() {
    if (!settings_dir_path(g_settings.dir, sizeof g_settings.dir)) return nullptr;
    if (!settings_make_dirs(g_settings.dir)) return nullptr;
    return g_settings.dir;
}

static const char* settings_file() {
    const char* dir = settings_dir();
    if (!dir) return nullptr;
    int n = snprintf(g_settings.file, sizeof g_settings.file, "%s/client.cfg", dir);
    if (n <= 0 || (size_t)n >= sizeof g_settings.file) return nullptr;
    return g_settings.file;
}

bool settings_key_valid(const char* key) {
    size_t i = 0;
    for (; key[i]; i++) {
        char c = key[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return i == 32;
}

// Copies the printable characters (codes lo..126) of v, at most cap - 1 of
// them. A file value ends at the first LF or CR (stop_at_eol); a value about
// to be written merely loses its line breaks like any other control code.
static void settings_copy_filtered(char* dst, size_t cap, const char* v, int lo, bool stop_at_eol = true) {
    size_t n = 0;
    for (const char* p = v; *p && !(stop_at_eol && (*p == '\n' || *p == '\r')); p++) {
        unsigned char c = (unsigned char)*p;
        if (c < lo || c > 126) continue;
        if (n + 1 >= cap) break;
        dst[n++] = (char)c;
    }
    dst[n] = 0;
}

// Number parsing that ignores the C locale, with the leniency of the classic
// C conversions: leading white space, an optional '+', trailing garbage.
static const char* settings_num_start(const char* v) {
    while (*v == ' ' || (*v >= '\t' && *v <= '\r')) v++;
    if (*v == '+' && v[1] != '-') v++;
    return v;
}

static float settings_parse_float(const char* v) {
    v = settings_num_start(v);
    float f = 0.0f;
    auto r = std::from_chars(v, v + strlen(v), f);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large in magnitude (or too small): leave it to the repair.
        return (*v == '-') ? -1e30f : 1e30f;
    }
    if (r.ec != std::errc()) return 0.0f;
    return f;
}

// Returns false when there is no number; *out_of_range when it does not fit.
static bool settings_parse_long(const char* v, long* out, bool* out_of_range) {
    v = settings_num_start(v);
    long x = 0;
    auto r = std::from_chars(v, v + strlen(v), x, 10);
    *out_of_range = r.ec == std::errc::result_out_of_range;
    if (r.ec != std::errc() && !*out_of_range) return false;
    *out = x;
    return true;
}

static void settings_apply_line(char* line) {
    char* eq = strchr(line, '=');
    if (!eq) return;
    *eq = 0;
    const char* name = line;
    const char* v = eq + 1;
    if (strcmp(name, "nick") == 0) {
        settings_copy_filtered(S.nick, sizeof S.nick, v, 32);
    } else if (strcmp(name, "key") == 0) {
        settings_copy_filtered(S.key, sizeof S.key, v, 32);
    } else if (strcmp(name, "host") == 0) {
        unsigned char c0 = (unsigned char)v[0];
        if (c0 < 33 || c0 > 127) return;
        // Spaces and control characters never belong in a host name.
        char tmp[sizeof S.host];
        settings_copy_filtered(tmp, sizeof tmp, v, 33);
        if (tmp[0]) memcpy(S.host, tmp, sizeof tmp);
    } else if (strcmp(name, "port") == 0) {
        long x;
        bool big;
        if (settings_parse_long(v, &x, &big) && !big && x >= 1 && x <= 65535) S.port = (uint16_t)x;
    } else if (strcmp(name, "mouse") == 0) {
        S.mouse = settings_parse_float(v);
    } else if (strcmp(name, "volume") == 0) {
        S.volume = settings_parse_float(v);
    } else if (strcmp(name, "fullscreen") == 0 || strcmp(name, "show_fps") == 0) {
        long x = 0;
        bool big = false;
        bool on = settings_parse_long(v, &x, &big) && (big || x != 0);
        if (name[0] == 'f') S.fullscreen = on;
        else S.show_fps = on;
    }
}

static void settings_repair() {
    // Written as "not inside" so that NaN is repaired too.
    if (!(S.mouse >= 0.2f && S.mouse <= 4.0f)) S.mouse = 1.0f;
    if (!(S.volume >= 0.0f && S.volume <= 1.0f)) S.volume = 0.8f;
}

static bool settings_new_key() {
    unsigned char raw[16];
    bool (*fill)(unsigned char*, size_t) = g_settings.random ? g_settings.random : settings_getrandom;
    if (!fill(raw, sizeof raw)) {
        S.key[0] = 0;
        return false;
    }
    static const char HEX[] = "0123456789abcdef";
    for (int i = 0; i < 16; i++) {
        S.key[2 * i] = HEX[raw[i] >> 4];
        S.key[2 * i + 1] = HEX[raw[i] & 15];
    }
    S.key[32] = 0;
    return true;
}

bool settings_load() {
    g_settings.keep_file = false;
    const char* path = settings_file();
    if (path) {
        FILE* f = fopen(path, "rb");
        if (f) {
            char line[256];
            while (fgets(line, sizeof line, f)) settings_apply_line(line);
            if (ferror(f)) g_settings.keep_file = true;
            fclose(f);
        } else if (errno != ENOENT) {
            g_settings.keep_file = true;
        }
    }
    settings_repair();
    if (g_settings.keep_file) return false;  // its key is still in there
    if (settings_key_valid(S.key)) return false;
    if (!settings_new_key()) return false;
    return settings_save();
}

static bool settings_write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= (size_t)w;
    }
    return true;
}

// "%.2f" without the C locale: always a '.' decimal point.
static void settings_format_float(char* out, size_t cap, float v) {
    auto r = std::to_chars(out, out + cap - 1, v, std::chars_format::fixed, 2);
    if (r.ec != std::errc()) {
        snprintf(out, cap, "0.00");
        return;
    }
    *r.ptr = 0;
}

bool settings_save() {
    if (g_settings.keep_file) return false;
    const char* path = settings_file();
    if (!path) return false;
    char tmp[640];
    int tn = snprintf(tmp, sizeof tmp, "%s.tmp", path);
    if (tn <= 0 || (size_t)tn >= sizeof tmp) return false;

    // Values may have been set by the program since loading: filter them
    // again so no value can break the one-pair-per-line form.
    char nick[sizeof S.nick], key[sizeof S.key], host[sizeof S.host];
    settings_copy_filtered(nick, sizeof nick, S.nick, 32, false);
    settings_copy_filtered(key, sizeof key, S.key, 32, false);
    settings_copy_filtered(host, sizeof host, S.host, 33, false);
    char mouse[64], volume[64];
    settings_format_float(mouse, sizeof mouse, S.mouse);
    settings_format_float(volume, sizeof volume, S.volume);
    char text[512];
    int n = snprintf(text, sizeof text, "nick=%s\nkey=%s\nhost=%s\nport=%u\nmouse=%s\nvolume=%s\nfullscreen=%d\nshow_fps=%d\n",
                     nick, key, host, (unsigned)S.port, mouse, volume, S.fullscreen ? 1 : 0, S.show_fps ? 1 : 0);
    if (n <= 0 || (size_t)n >= sizeof text) return false;

    unlink(tmp);  // a stale one may carry other permissions
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = settings_write_all(fd, text, (size_t)n) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok && rename(tmp, path) != 0) ok = false;
    if (!ok) {
        unlink(tmp);
        return false;
    }
    // Make the rename itself durable; a failure here does not undo the save.
    int dfd = open(g_settings.dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}
