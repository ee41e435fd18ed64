/*
 * Instantiates the out-of-line Array members for char and double elements.
 */
#include "dosewire/Array.h"

#include "dosewire/private/ArrayImpl.h"

TAVRI_INSTANTIATE_ARRAY(char)
TAVRI_INSTANTIATE_ARRAY(double)
