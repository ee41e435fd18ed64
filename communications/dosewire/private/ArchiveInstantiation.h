#pragma once

// The serialize functions of the value classes are defined in their own sources and compiled
// into the library for the two portable binary archives only.

#define TAVRI_INSTANTIATE_SERIALIZE(C)
#define TAVRI_INSTANTIATE_SAVE_LOAD(C)
#define TAVRI_INSTANTIATE_FREE_SERIALIZE(C)
