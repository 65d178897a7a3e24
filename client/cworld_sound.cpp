// Sound events of the client world, handed to the audio module.
#include "client/cworld_parts.h"

// The audio module is not part of the core yet; until it is, sound events
// are dropped here and nowhere else.
void cw_play_sound(int effect, Vector3 pos) {
    (void)effect;
    (void)pos;
}
