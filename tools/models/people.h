// Figure sheets of the model viewer: the villagers, the player's skinned
// body, the pose library, the chop styles and the gait.
#pragma once

// Prints one line per figure of the fixed set (villagers of kinds 0-2 from
// seeds 0-23, an all-zero look, the player body): name, triangles, rest
// height, bounding box and hash; then one hash of them all. Headless.
int people_figures(void);
// Writes the figure contact sheets into DIR (needs view_open first). With
// `only`, just the cells whose name or description is it (a trailing *
// matches the start).
int people_sheets(const char *dir, const char *only);
