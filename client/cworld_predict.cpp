// Prediction of the own player and its reconciliation with the server: the
// same hero_step and swing rules as the server on every input sent, a replay
// of the unconfirmed inputs from each snapshot, and a fading offset that
// hides what remains.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/cworld_parts.h"
#include "platform/gfx.h"
#include "rules/dmath.h"
#include "rules/swing.h"

namespace {

// Each pred_step advances the prediction by exactly one step of this length.
const float STEP = 1.0f / 30.0f;
const float PI_F = 3.14159265358979f;
const float TAU_F = 6.28318530718f;
const float AIM_UNIT = 9.58738e-5f;    // radians per aim unit, 2 pi / 65536
const float FACE_REACH = 2.3f;         // a swing turns to a villager this close
const float SNAP_JUMP = 3.0f;          // offsets beyond this are not smoothed
// Corrections larger than this many metres are logged through TraceLog.
const float WARN_CORRECTION = 0.25f;
// With cw_netdbg set, corrections larger than this go to debug_print.
const float DEBUG_CORRECTION = 0.03f;
const double WARN_QUIET = 2.0;         // seconds after the first snapshot

// Predicted action kind of a server action number.
uint8_t act_of(int action) {
    // Server action numbers not listed here map to PACT_OTHER.
    if (action == 0) return PACT_NONE;
    if (action == 1) return PACT_HALT;
    if (action == 7 || action == 9 || action == 11) return PACT_LOCKED;
    if (action == 8) return PACT_STICK;
    if (action == 13) return PACT_SWING;
    return PACT_OTHER;
}

// An unlimited action is counted as STEPS_MAX steps.
int steps_of(int steps_left) { return steps_left == STEPS_UNLIMITED ? STEPS_MAX : steps_left; }

// A chained swing takes the queued next style; a fresh swing starts at style 0 with style 1 next.
// With focus on, the player faces the aim: aim 0 gives pi. Otherwise the player turns to the
// nearest villager within FACE_REACH (squared distance below 5.29) of the latest snapshot. The
// turn applies only while grounded.
void cut_start(const Input *in) {
    W.act = PACT_SWING;
    W.act_t = 0.0f;
    W.act_steps = STEPS_MAX;
    W.cut_queued = 0;
    if (W.chain) {
        W.cut_style = W.cut_next;
        W.cut_next = (uint8_t)swing_next_style(W.cut_style);
    } else {
        W.cut_style = 0;
        W.cut_next = 1;
    }
    float face = W.pred.yaw;
    if (W.focus) {
        face = (float)in->aim * AIM_UNIT + PI_F;
    } else if (const Snap *s = cw_latest()) {
        float best = FACE_REACH * FACE_REACH;
        int n = cw_min(s->n_villagers, NET_VILLAGERS);
        for (int i = 0; i < n; i++) {
            float dx = s->villagers[i].x - W.pred.x, dz = s->villagers[i].z - W.pred.z;
            float d = dx * dx + dz * dz;
            if (d < best) {
                best = d;
                face = dm_atan2f(dx, dz);
            }
        }
    }
    if (W.pred.grounded) W.pred.yaw = face;
}

// One input through the action, focus and swing rules and one hero_step.
void pred_step(const Input *in) {
    const SnapPlayer *me = cw_own_record();
    // A busy player cannot focus or start swings below.
    bool busy = me && me->target != 0xFFFF;

    // An intent starts only when no action is running and its input number equals this input's
    // sequence. Kinds above PACT_SWING become PACT_OTHER.
    for (int i = 0; i < W.n_intents; i++) {
        const CwIntent *it = &W.intents[i];
        if (it->input != in->seq || W.act != PACT_NONE) continue;
        W.act = it->kind <= PACT_SWING ? it->kind : (uint8_t)PACT_OTHER;
        W.act_steps = steps_for_time(it->time);
        W.act_t = 0.0f;
        if (it->reset) W.pred.speed = 0.0f;
    }

    // Focus switches on only at a press edge. If a lock clears it while the key is held, it stays
    // off until the key is pressed again.
    bool focus_down = (in->keys & INPUT_FOCUS) != 0;
    if (W.act == PACT_LOCKED || W.act == PACT_STICK || busy)
        W.focus = 0;
    else if (!focus_down)
        W.focus = 0;
    else if (!(W.prev_keys & INPUT_FOCUS))
        W.focus = 1;

    // Only the press edge of use counts. A swing can be queued only during styles 0 and 1.
    bool use_pressed = (in->keys & INPUT_USE) && !(W.prev_keys & INPUT_USE);
    if (me && me->hold == HOLD_CUTTING && (me->flags & PF_AXE) && !busy && use_pressed) {
        if (W.act == PACT_NONE)
            cut_start(in);
        else if (W.act == PACT_SWING && W.cut_style < 2)
            W.cut_queued = 1;
    }

    uint32_t flags = (W.focus ? MOVE_SOFT : 0) | (W.mods & 0x78);
    // The state before the step is saved so drawing can blend the two.
    W.pred_prev = W.pred;
    if (W.act == PACT_SWING) {
        hero_step(&W.pred, in, flags | MOVE_FORCED, swing_lunge(W.act_t, W.cut_style), &W.view, STEP);
    } else {
        if (W.act == PACT_STICK && (in->mx || in->mz)) W.act = PACT_NONE;
        if (W.act == PACT_HALT) flags |= MOVE_HALT;
        if (W.act == PACT_LOCKED) flags |= MOVE_LOCKED;
        hero_step(&W.pred, in, flags, W.pull, &W.view, STEP);
    }

    // Timed actions end when their step count runs out, and the chain window shrinks once per
    // input.
    if (W.act >= PACT_HALT && W.act <= PACT_OTHER) {
        if (--W.act_steps <= 0) W.act = PACT_NONE;
        if (W.chain > 0) W.chain--;
    } else if (W.act == PACT_SWING) {
        W.act_t += STEP;
        // Setting chain to 1 makes cut_start continue with cut_next instead of restarting at style
        // 0.
        if (W.cut_queued && swing_chain_due(W.act_t, W.cut_style)) {
            W.chain = 1;
            cut_start(in);
        } else if (W.act_t >= swing_length(W.cut_style)) {
            W.act = PACT_NONE;
            // The chain window opens at SWING_CHAIN inputs once a swing ends unchained.
            W.chain = SWING_CHAIN;
        }
    } else if (W.chain > 0) {
        W.chain--;
    }
    // prev_keys is what the next step uses for press-edge detection.
    W.prev_keys = in->keys;
}

// The swing bytes of a snapshot, kept within the styles a swing can have.
uint8_t style_of(uint8_t v) { return v < SWING_STYLES ? v : 0; }

// This overwrites the whole action state with the server's. me is non-null whenever the action is
// PACT_SWING, because a missing record gives PACT_NONE. For example, if swing_steps gives 12 and
// steps_left is 4, act_t resumes at steps_time(8).
void take_server_state(const Snap *s) {
    W.mods = s->mods;
    W.pull = s->pull;
    W.focus = (s->mods & SNAP_FOCUSED) ? 1 : 0;
    W.act_steps = steps_of(s->steps_left);
    W.cut_next = style_of(s->cut_next);
    W.chain = s->chain;
    W.cut_queued = s->cut_queued ? 1 : 0;
    const SnapPlayer *me = cw_own_record();
    W.act = me ? act_of(me->action) : (uint8_t)PACT_NONE;
    if (s->steps_left == 0) W.act = PACT_NONE;
    W.act_t = 0.0f;
    if (W.act == PACT_SWING) {
        W.cut_style = style_of(me->arg);
        int n = swing_steps(W.cut_style);
        if (s->steps_left < n) W.act_t = steps_time(n - s->steps_left);
    }
}

// Inputs and intents after the ack keep their order and are compacted in place. The acked input's
// keys become ack_keys, so the replay sees the same press edges the server did.
void drop_confirmed(uint32_t ack) {
    int k = 0;
    for (int i = 0; i < W.n_history; i++) {
        if (W.history[i].seq == ack) W.ack_keys = W.history[i].keys;
        if (W.history[i].seq > ack) W.history[k++] = W.history[i];
    }
    W.n_history = k;
    k = 0;
    for (int i = 0; i < W.n_intents; i++)
        if (W.intents[i].input > ack) W.intents[k++] = W.intents[i];
    W.n_intents = k;
}

void debug_print(float c, const Snap *s, const SnapPlayer *me) {
    fprintf(stderr, "correction %.2f m  ack %u  replayed %d  action %d act_t %.3f u %.3f hand %d mods %x ack_btn %x\n", c,
           s->ack, W.n_history, W.act, W.act_t, W.act_t / swing_length(W.cut_style), me ? me->hold : 0, W.mods,
           W.ack_keys);
    for (int i = 0; i < W.n_history; i++)
        fprintf(stderr, "in %u btn %x fw %d\n", W.history[i].seq, W.history[i].keys, W.history[i].mx);
}

}  // namespace

const SnapPlayer *cw_own_record(void) {
    const Snap *s = cw_latest();
    if (!s) return nullptr;
    int n = cw_min(s->n_players, NET_PLAYERS);
    for (int i = 0; i < n; i++)
        if (s->players[i].id == W.me) return &s->players[i];
    return nullptr;
}

// The order matters here. Confirmed inputs go first, the view is rebuilt so the replay collides
// with the current world, and the server state is taken. Only then is the server hero replayed
// through the unconfirmed inputs. old holds the prediction from before the replay, so the jump can
// be measured.
void cw_reconcile(const Snap *s, double recv) {
    drop_confirmed(s->ack);
    cw_update_coll();
    take_server_state(s);

    Hero old = W.pred, prev = W.pred_prev;
    memcpy(&W.pred, &s->hero, sizeof W.pred);
    W.prev_keys = W.ack_keys;
    for (int i = 0; i < W.n_history; i++) pred_step(&W.history[i]);
    W.pred_prev = prev;

    if (W.n_snaps == 1) {
        // The first snapshot after a reset: there was no prediction to
        // correct, the player simply appears where the server has it.
        W.pred_prev = W.pred;
        W.offset = Vector3{0.0f, 0.0f, 0.0f};
        if (W.warn_time == 0.0) W.warn_time = recv;
        return;
    }
    // Only the horizontal distance counts for logging. For example, old.x = 5.0 and a replay
    // giving 5.2 make dx = -0.2, which goes into the offset so the drawn x stays at 5.0 while the
    // offset fades.
    float dx = old.x - W.pred.x, dy = old.y - W.pred.y, dz = old.z - W.pred.z;
    float c = sqrtf(dx * dx + dz * dz);
    if (cw_netdbg && c > DEBUG_CORRECTION) debug_print(c, s, cw_own_record());
    // Warnings stay silent for WARN_QUIET seconds after the first snapshot.
    if (c > WARN_CORRECTION && W.warn_time != 0.0 && recv - W.warn_time > WARN_QUIET)
        TraceLog(LOG_INFO,
                 "NET: correction %.2f m: predicted %.2f %.2f, now %.2f %.2f (server %.2f %.2f at input %u, %d "
                 "replayed), action %d hand %d mods %x, %d structs %d logs",
                 c, old.x, old.z, W.pred.x, W.pred.z, s->hero.x, s->hero.z, s->ack, W.n_history, W.act,
                 cw_own_record() ? cw_own_record()->hold : 0, W.mods, W.view.n_extra, W.view.n_caps);
    if (W.warn_time == 0.0) W.warn_time = recv;

    // Keep the drawn position where it was; the offset fades in cw_tick.
    W.offset.x += dx;
    W.offset.y += dy;
    W.offset.z += dz;
    // pred_prev moves by the same correction, so the blend between the two steps is unchanged;
    // phase follows in the same way.
    W.pred_prev.x -= dx;
    W.pred_prev.y -= dy;
    W.pred_prev.z -= dz;
    W.pred_prev.phase += W.pred.phase - old.phase;
    float off = sqrtf(W.offset.x * W.offset.x + W.offset.z * W.offset.z);
    // A jump over SNAP_JUMP, or a non-finite offset, is shown at once instead of being smoothed.
    if (off > SNAP_JUMP || !std::isfinite(off)) {
        TraceLog(LOG_INFO, "NET: a jump of %.1f m, not smoothed", off);
        W.offset = Vector3{0.0f, 0.0f, 0.0f};
    }
}

void cw_predict_input(const Input *in) {
    // Nothing is predicted or recorded before the first snapshot.
    if (W.n_snaps <= 0) return;
    // When the history is full, the oldest unconfirmed input is dropped to make room.
    if (W.n_history >= CW_HISTORY) {
        memmove(&W.history[0], &W.history[1], sizeof W.history[0] * (CW_HISTORY - 1));
        W.n_history = CW_HISTORY - 1;
    }
    W.history[W.n_history++] = *in;
    pred_step(in);
}

void cw_intent(uint32_t input, int kind, float time, int reset) {
    // When full, the oldest intent is dropped. kind is forced into PACT_NONE to PACT_SWING, with
    // values above the range becoming PACT_OTHER.
    if (W.n_intents >= CW_INTENTS) {
        memmove(&W.intents[0], &W.intents[1], sizeof W.intents[0] * (CW_INTENTS - 1));
        W.n_intents = CW_INTENTS - 1;
    }
    CwIntent *it = &W.intents[W.n_intents++];
    it->input = input;
    it->kind = (uint8_t)(kind < 0 ? PACT_NONE : (kind > PACT_SWING ? PACT_OTHER : kind));
    it->time = time;
    it->reset = reset ? 1 : 0;
    if (cw_netdbg) fprintf(stderr, "intent %d at input %u (%.2f s)\n", kind, input, time);
}

void cw_set_alpha(float a) { W.alpha = cw_clamp(cw_finite(a, 0.0f), 0.0f, 1.0f); }

Vector3 cw_hero_pos(void) {
    // Blends from pred_prev to pred by alpha, then adds the fading correction.
    const Hero *a = &W.pred_prev, *b = &W.pred;
    float t = W.alpha;
    return Vector3{a->x + (b->x - a->x) * t + W.offset.x, a->y + (b->y - a->y) * t + W.offset.y,
                   a->z + (b->z - a->z) * t + W.offset.z};
}

Hero cw_hero_drawn(void) {
    const Hero *a = &W.pred_prev, *b = &W.pred;
    float t = W.alpha;
    Hero h = *b;
    h.x = a->x + (b->x - a->x) * t;
    h.y = a->y + (b->y - a->y) * t;
    h.z = a->z + (b->z - a->z) * t;
    h.speed = a->speed + (b->speed - a->speed) * t;
    // This wraps the yaw difference into -pi to pi. With a = 3.0 and b = -3.0, d - pi is about
    // 0.283, so yaw turns from 3.0 up to about 3.283 instead of back through 0.
    float d = fmodf(b->yaw - a->yaw + PI_F, TAU_F);
    if (d < 0.0f) d += TAU_F;
    h.yaw = a->yaw + (d - PI_F) * t;
    // When the phases are 10 or more apart, b's phase is kept as it is.
    if (fabsf(b->phase - a->phase) < 10.0f) h.phase = a->phase + (b->phase - a->phase) * t;
    return h;
}

bool cw_focused(void) { return W.focus != 0; }
bool cw_pred_idle(void) { return W.act == PACT_NONE; }
bool cw_pred_cutting(void) { return W.act == PACT_SWING; }
