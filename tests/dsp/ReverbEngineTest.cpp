#include "dsp/ReverbEngine.h"
#include <gtest/gtest.h>
TEST (ReverbEngine, Builds) { ReverbEngine e; e.prepare (44100.0, 512); }
