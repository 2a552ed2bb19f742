#pragma once

// Reads a world scenario (the YAML subset of scenario_syntax.h, checked first
// and then read through cv::FileStorage) on top of a
// given state: every key is optional and a missing key keeps the value the
// state already has, so a test's scenario names only what it changes. The
// format is described in sim/README.md.

#include <string>

#include "sim/world/world_state.h"

namespace KST {
namespace Sim {

// On failure *inout_state is left unchanged and out_error says which key was
// wrong and why.
bool ReadScenarioFile(const std::string& path, WorldState* inout_state, std::string* out_error);
bool ReadScenarioText(const std::string& text, WorldState* inout_state, std::string* out_error);

// The scenario shipped as sim/world/default_scenario.yml, built in.
const char* DefaultScenarioText();

// The default scenario read onto a default-constructed state.
WorldState DefaultWorldState();

}  // namespace Sim
}  // namespace KST
