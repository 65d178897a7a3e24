// Script reading: strict about every token, so a typing error in a script
// stops the run instead of silently playing something else.
#include "game/replay.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/keys.h"

namespace {

// Tab and CR count as separators as well as space, so a line with a CR before its stripped line
// break still splits into clean tokens.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Copies the token into a local buffer to give strtod a terminated string, so tokens of 32
// characters or more are refused. Fails on leftover characters (e.g. "1.5x" stops at 'x'), on a
// range error, on inf or nan, and on any magnitude above 100000.
bool parse_motion(const char *tok, int len, float *out) {
    char buf[32];
    if (len <= 0 || len >= (int)sizeof buf) return false;
    memcpy(buf, tok, (size_t)len);
    buf[len] = 0;
    char *end = nullptr;
    errno = 0;
    double v = strtod(buf, &end);
    if (errno || *end || !std::isfinite(v) || fabs(v) > 100000.0) return false;
    *out = (float)v;
    return true;
}

}  // namespace

// Splits the line into at most three tokens that point into the line itself, without copying, then
// parses each one in place.
int replay_line(const char *line, ReplayStep *out, char *err, int cap) {
    const char *tok[3];
    int len[3];
    int n = 0;
    const char *p = line;
    while (*p) {
        while (is_space(*p)) p++;
        if (!*p) break;
        // A '#' is a comment only where the first token would start; later it is just part of a
        // token.
        if (n == 0 && *p == '#') return 0;
        // A fourth token is refused before it is stored, as tok and len hold only three.
        if (n == 3) {
            snprintf(err, (size_t)cap, "more than three fields");
            return -1;
        }
        tok[n] = p;
        while (*p && !is_space(*p)) p++;
        len[n] = (int)(p - tok[n]);
        n++;
    }
    if (n == 0) return 0;
    if (n != 3) {
        snprintf(err, (size_t)cap, "expected KEYS DX DY");
        return -1;
    }
    uint32_t keys = 0;
    // A lone "-" means no keys are held.
    if (!(len[0] == 1 && tok[0][0] == '-')) {
        const char *k = tok[0];
        const char *end = tok[0] + len[0];
        // With k <= end, the name after the last '+' is looked up too: for "W+A", W is taken, then
        // A, and then k passes end.
        while (k <= end) {
            const char *plus = k;
            while (plus < end && *plus != '+') plus++;
            uint32_t bit = keys_bit(k, (int)(plus - k));
            if (!bit) {
                snprintf(err, (size_t)cap, "unknown key \"%.*s\"", (int)(plus - k), k);
                return -1;
            }
            keys |= bit;
            k = plus + 1;
        }
    }
    float dx, dy;
    if (!parse_motion(tok[1], len[1], &dx) || !parse_motion(tok[2], len[2], &dy)) {
        snprintf(err, (size_t)cap, "mouse motion is not a number");
        return -1;
    }
    // *out is written only once all three tokens have parsed.
    out->keys = keys;
    out->dx = dx;
    out->dy = dy;
    return 1;
}

int replay_load(const char *path, Replay *r, char *err, int cap) {
    // The count is reset first, so after a failure r keeps only the steps read before the bad
    // line.
    r->count = 0;
    FILE *f = fopen(path, "rb");
    if (!f) {
        snprintf(err, (size_t)cap, "%s: cannot be opened", path);
        return 0;
    }
    char line[256];
    char msg[96];
    int number = 0;
    int ok = 1;
    while (ok && fgets(line, sizeof line, f)) {
        number++;
        size_t n = strlen(line);
        // fgets filled the buffer to 255 bytes without reaching a line break, so the line did not
        // fit.
        if (n == sizeof line - 1 && line[n - 1] != '\n') {
            snprintf(err, (size_t)cap, "%s:%d: line too long", path, number);
            ok = 0;
            break;
        }
        if (n && line[n - 1] == '\n') line[n - 1] = 0;
        ReplayStep s;
        int got = replay_line(line, &s, msg, sizeof msg);
        if (got < 0) {
            snprintf(err, (size_t)cap, "%s:%d: %s", path, number, msg);
            ok = 0;
        } else if (got == 1) {
            // The limit is checked before storing, so steps never overflows.
            if (r->count >= REPLAY_MAX) {
                snprintf(err, (size_t)cap, "%s:%d: more than %d steps", path, number, (int)REPLAY_MAX);
                ok = 0;
            } else {
                r->steps[r->count++] = s;
            }
        }
    }
    fclose(f);
    // A file with only comments or empty lines fails as well.
    if (ok && r->count == 0) {
        snprintf(err, (size_t)cap, "%s: no steps", path);
        ok = 0;
    }
    return ok;
}
