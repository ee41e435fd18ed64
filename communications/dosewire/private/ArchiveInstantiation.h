#pragma once

// The serialize functions of the value classes are defined in their own sources and compiled
// into the library for the two portable binary archives only.

#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"

#define TAVRI_INSTANTIATE_SERIALIZE(C)                                         \
    template void C::serialize(portable_binary_oarchive&, const unsigned int); \
    template void C::serialize(portable_binary_iarchive&, const unsigned int);

#define TAVRI_INSTANTIATE_SAVE_LOAD(C)                                          \
    template void C::save(portable_binary_oarchive&, const unsigned int) const; \
    template void C::load(portable_binary_iarchive&, const unsigned int);

#define TAVRI_INSTANTIATE_FREE_SERIALIZE(C)                                     \
    template void serialize(portable_binary_oarchive&, C&, const unsigned int); \
    template void serialize(portable_binary_iarchive&, C&, const unsigned int);
