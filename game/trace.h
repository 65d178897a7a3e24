// What a scripted run prints about the player's things, for tests that
// follow a play-through: a line whenever the inventory or the tutorial goals
// change, and the final state at exit, in a form two runs compare byte for
// byte.
#pragma once
#include <cstdint>
#include <cstdio>

// Forgets what was printed last (a new session).
void trace_reset(void);
// After step `step`: "step N goals XX held H name=count ..." (item totals in
// catalogue order) when the inventory or the goals differ from the last
// line printed; nothing otherwise.
void trace_check(FILE *out, int32_t step);
// "inventory: held H name=count ...", "slots: S:item*count/wear ..." and
// "goals: XX".
void trace_final(FILE *out);
