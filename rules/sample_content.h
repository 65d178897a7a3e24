// A complete, valid sample catalogue: the 26 well-known items with icons,
// recipes, two axes, the three structures, six gatherables and the rules.
// Used by tests, benchmarks and tools that need a catalogue without a server.
#pragma once
#include "rules/content.h"

// Zeroes *out and fills it. Call content_resolve afterwards to fill `ids`.
void sample_content(Content *out);
