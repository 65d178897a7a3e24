// The windowless loop. It draws nothing and opens no window; sound needs
// no window, so a real-time run is heard (or recorded by the audio driver).
#include "game/headless.h"

#include <time.h>

#include <cmath>
#include <cstdio>

#include "client/audio.h"
#include "client/cworld.h"
#include "client/settings.h"
#include "game/session.h"
#include "game/stats.h"
#include "game/trace.h"

namespace {

// Steps to wait for the first snapshot before giving up.
const int JOIN_STEPS = 3000;

// A monotonic clock, so a change to the system's wall-clock time does not shift the pacing.
double mono_seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// Returns at once when the moment has already passed, so after a slow step the following steps run
// without sleeping until they catch up with the clock.
void sleep_until(double t) {
    double left = t - mono_seconds();
    if (left <= 0.0) return;
    struct timespec ts;
    ts.tv_sec = (time_t)left;
    ts.tv_nsec = (long)((left - (double)ts.tv_sec) * 1e9);
    nanosleep(&ts, nullptr);
}

}  // namespace

int headless_run(const GameArgs *a, const Replay *r, const char *nick) {
    OfflineConfig oc;
    offline_config(a, &oc);
    if (a->realtime) {
        audio_init();
        audio_set_volume(S.volume);
    }
    int status = 0;
    // On failure the status is 1 and the loop below runs no step, but the session is still closed
    // at the end.
    if (!session_open_offline(&oc, nick, 0.0)) {
        fprintf(stderr, "virelda: the offline server takes no player\n");
        status = 1;
    }
    trace_reset();
    GameCamera cam = cam_default();
    double now = 0.0;
    double start = mono_seconds();
    int32_t step = 0;
    for (int64_t frame = 0; status == 0; frame++) {
        double t0 = mono_seconds();
        int64_t allocs0 = stats_allocs();
        // Script lines are taken only once the session is live, so joining never uses up the
        // script; until then the step runs with no input.
        const ReplayStep *s = session_live() && step < r->count ? &r->steps[step++] : nullptr;
        // The clock moves one fixed step per loop whatever the real time, so the state a script
        // reaches is the same with or without --realtime.
        now += SESSION_STEP;
        session_play(s, &cam, now);
        session_receive(now);
        if (a->trace) trace_check(stdout, step);
        if (a->realtime) {
            if (session_live()) audio_listener(cw_hero_pos(), cam.yaw + 3.14159265f);
            sleep_until(start + now);
        }
        stats_frame((float)((mono_seconds() - t0) * 1000.0), stats_allocs() - allocs0);
        // With --frames the loop count decides when to stop; otherwise the run ends when the
        // script has been used up.
        if (a->frames_set ? frame + 1 >= a->frames : step >= r->count) break;
        // step stays 0 until the session is live. After JOIN_STEPS loops without it, status
        // becomes 1 and the loop ends.
        if (step == 0 && frame >= JOIN_STEPS) {
            fprintf(stderr, "virelda: the offline server sent no world\n");
            status = 1;
        }
    }
    float pos[3];
    session_position(pos);
    // The position is read in every case, but it is printed only after a successful run.
    if (a->stats && status == 0) {
        stats_print(stdout, pos[0], pos[1], pos[2]);
        if (a->trace) trace_final(stdout);
    }
    session_close();
    if (a->realtime) audio_shutdown();
    return status;
}
