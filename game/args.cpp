// Command-line reading: every option checked and copied within its field.
#include "game/args.h"

#include "client/render.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Writes the message into err, cut to cap bytes by snprintf, and returns 0 so a caller can return
// it directly as the failure of args_parse; fmt takes exactly one string.
int fail(char *err, int cap, const char *fmt, const char *what) {
    snprintf(err, (size_t)cap, fmt, what);
    return 0;
}

// Copies src with its terminator only when it fits whole: with cap 128 a 127-character string fits
// and a 128-character one fails, leaving dst untouched, so a too-long value is reported rather
// than cut.
bool copy_text(char *dst, size_t cap, const char *src) {
    size_t n = strlen(src);
    if (n >= cap) return false;
    memcpy(dst, src, n + 1);
    return true;
}

// Accepts only text that strtol reads to its very end, in base 10 and within lo..hi; an empty
// string, trailing text such as "80x" or an overflow fails, and *out is then left as it was.
bool parse_long(const char *s, long lo, long hi, long *out) {
    if (!*s) return false;
    char *end = nullptr;
    // errno is cleared first because strtol only sets it on overflow; a value left over from an
    // earlier call would otherwise fail a good number.
    errno = 0;
    long v = strtol(s, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Works like parse_long for decimals. strtod also reads "inf" and "nan"; the isfinite test refuses
// them, and a NaN would otherwise pass both range comparisons, since each is false for it.
bool parse_float(const char *s, float lo, float hi, float *out) {
    if (!*s) return false;
    char *end = nullptr;
    errno = 0;
    double v = strtod(s, &end);
    if (errno || *end || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = (float)v;
    return true;
}

// "LATENCY_MS,JITTER_MS,LOSS_PCT"
bool parse_net(const char *s, GameArgs *a) {
    // The text is split in a copy because the loop writes terminators over the commas; an argument
    // of 96 characters or more fails.
    char buf[96];
    if (!copy_text(buf, sizeof buf, s)) return false;
    char *parts[3];
    int n = 0;
    char *p = buf;
    for (;;) {
        // Reached only when a comma follows the third value, as in "1,2,3,4".
        if (n == 3) return false;  // a fourth value
        parts[n++] = p;
        char *comma = strchr(p, ',');
        if (!comma) break;
        *comma = 0;
        p = comma + 1;
    }
    // Fewer than three values, as in "50,10", fail here; "50,10,2" gives the parts "50", "10" and
    // "2".
    if (n != 3) return false;
    // Latency and jitter must lie within 0-5000 ms, and loss is a percentage from 0 to 100.
    return parse_float(parts[0], 0.0f, 5000.0f, &a->latency_ms) && parse_float(parts[1], 0.0f, 5000.0f, &a->jitter_ms) &&
           parse_float(parts[2], 0.0f, 100.0f, &a->loss_pct);
}

}  // namespace

const char *args_usage(void) {
    return "usage: virelda [options]\n"
           "  --host HOST        game server (offline play shows it is not used)\n"
           "  --port PORT        game server port\n"
           "  --nick NAME        player name (else the one in client.cfg)\n"
           "  --offline          play against the built-in stand-in server\n"
           "  --seed N           world seed of offline play\n"
           "  --day D            start at time of day D, 0-1 (0.5 noon, 0.75 dusk)\n"
           "  --shot PATH        write the picture after --frames frames as PNG and exit\n"
           "  --frames N         frames to run (default 90 with --shot)\n"
           "  --replay FILE      play an input script: one line per step, KEYS DX DY\n"
           "  --net L,J,P        offline network: latency and jitter in ms, loss in %\n"
           "  --stats            print frame times, memory and the final position at exit\n"
           "  --quality LEVEL    draw at high, medium, low or lowest, and keep to it\n"
           "  --no-draw          play the --replay script without a window (sound with --realtime)\n"
           "  --realtime         play the --replay script at the pace of the clock\n"
           "  --trace            print the inventory and goals whenever they change (and at exit with --stats)\n"
           "Environment: VIRELDA_GAME_SHOT, VIRELDA_GAME_REPLAY and VIRELDA_GAME_QUALITY stand for\n"
           "--shot, --replay and --quality.\n";
}

int args_parse(int argc, char **argv, GameArgs *a, char *err, int cap) {
    // Zeroed first so every field starts at its "none given" value (empty strings, port 0, frames
    // 0, flags off); the seed, day and quality are then set to their own defaults, because 0 is a
    // real value for each of them.
    memset(a, 0, sizeof *a);
    a->seed = ARGS_DEFAULT_SEED;
    a->day = -1.0f;
    a->quality = -1;
    for (int i = 1; i < argc; i++) {
        const char *o = argv[i];
        // The following argument, used only by the options that take a value; null at the end of
        // argv.
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        long n;
        if (!strcmp(o, "--offline")) {
            a->offline = true;
            continue;
        }
        if (!strcmp(o, "--stats")) {
            a->stats = true;
            continue;
        }
        if (!strcmp(o, "--no-draw")) {
            a->no_draw = true;
            continue;
        }
        if (!strcmp(o, "--realtime")) {
            a->realtime = true;
            continue;
        }
        if (!strcmp(o, "--trace")) {
            a->trace = true;
            continue;
        }
        if (!strcmp(o, "--help") || !strcmp(o, "-h")) {
            a->help = true;
            continue;
        }
        // Every option that takes a value is listed here. An unknown option is then reported as
        // unknown, and a known one at the end of the line as needing a value, before any value is
        // read.
        bool known = !strcmp(o, "--host") || !strcmp(o, "--port") || !strcmp(o, "--nick") || !strcmp(o, "--seed") ||
                     !strcmp(o, "--day") || !strcmp(o, "--shot") || !strcmp(o, "--frames") ||
                     !strcmp(o, "--replay") || !strcmp(o, "--net") || !strcmp(o, "--quality");
        if (!known) return fail(err, cap, "unknown option %s", o);
        if (!v) return fail(err, cap, "%s needs a value", o);
        // Skips the value so it is not read as the next option; a value that itself starts with
        // "--" is still taken as the value.
        i++;
        if (!strcmp(o, "--host")) {
            if (!copy_text(a->host, sizeof a->host, v)) return fail(err, cap, "%s: host name too long", o);
        } else if (!strcmp(o, "--port")) {
            if (!parse_long(v, 1, 65535, &n)) return fail(err, cap, "--port: not a port number: %s", v);
            a->port = (uint16_t)n;
        } else if (!strcmp(o, "--nick")) {
            // Longer names are cut as the settings file cuts them.
            snprintf(a->nick, sizeof a->nick, "%s", v);
        } else if (!strcmp(o, "--seed")) {
            // The bounds are those of int32_t, written out so the cast below cannot wrap where
            // long is 64 bits.
            if (!parse_long(v, -2147483647L - 1, 2147483647L, &n)) return fail(err, cap, "--seed: not a whole number: %s", v);
            a->seed = (int32_t)n;
        } else if (!strcmp(o, "--day")) {
            if (!parse_float(v, 0.0f, 1.0f, &a->day)) return fail(err, cap, "--day: not a time of day from 0 to 1: %s", v);
            // A time of 1 is the same point of the day as 0, so it is stored as 0 and the start
            // time stays below 1.
            if (a->day >= 1.0f) a->day = 0.0f;
        } else if (!strcmp(o, "--shot")) {
            if (!copy_text(a->shot, sizeof a->shot, v)) return fail(err, cap, "%s: path too long", o);
        } else if (!strcmp(o, "--frames")) {
            if (!parse_long(v, 1, 10000000L, &n)) return fail(err, cap, "--frames: not a positive count: %s", v);
            a->frames = (int32_t)n;
            a->frames_set = true;
        } else if (!strcmp(o, "--replay")) {
            if (!copy_text(a->replay, sizeof a->replay, v)) return fail(err, cap, "%s: path too long", o);
        } else if (!strcmp(o, "--quality")) {
            // A level below 0 from render_quality_parse is taken as an unknown word.
            a->quality = render_quality_parse(v);
            if (a->quality < 0) return fail(err, cap, "--quality: not high, medium, low or lowest: %s", v);
        } else if (!strcmp(o, "--net")) {
            if (!parse_net(v, a)) return fail(err, cap, "--net: expected LATENCY_MS,JITTER_MS,LOSS_PCT, got %s", v);
            a->net_set = true;
        }
    }
    // The environment only fills a path the command line left empty, and an empty variable counts
    // as unset. A path that is too long fails in the same way as it would on the command line.
    const char *env_shot = getenv("VIRELDA_GAME_SHOT");
    if (!a->shot[0] && env_shot && *env_shot && !copy_text(a->shot, sizeof a->shot, env_shot))
        return fail(err, cap, "%s: path too long", "VIRELDA_GAME_SHOT");
    const char *env_replay = getenv("VIRELDA_GAME_REPLAY");
    if (!a->replay[0] && env_replay && *env_replay && !copy_text(a->replay, sizeof a->replay, env_replay))
        return fail(err, cap, "%s: path too long", "VIRELDA_GAME_REPLAY");
    const char *env_quality = getenv("VIRELDA_GAME_QUALITY");
    if (a->quality < 0 && env_quality && *env_quality) {
        a->quality = render_quality_parse(env_quality);
        if (a->quality < 0)
            return fail(err, cap, "VIRELDA_GAME_QUALITY: not high, medium, low or lowest: %s", env_quality);
    }
    // A screenshot on its own runs ARGS_SHOT_FRAMES frames. With a script, frames stays 0 and the
    // run lasts until the script ends. An explicit --frames always wins.
    if (a->shot[0] && !a->frames_set && !a->replay[0]) a->frames = ARGS_SHOT_FRAMES;
    // These checks come after the environment is read, so VIRELDA_GAME_REPLAY satisfies the first
    // one, and VIRELDA_GAME_SHOT trips the second.
    if (a->no_draw && !a->replay[0]) return fail(err, cap, "%s needs a --replay script", "--no-draw");
    if (a->no_draw && a->shot[0]) return fail(err, cap, "%s takes no screenshot", "--no-draw");
    return 1;
}
