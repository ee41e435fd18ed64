#include "Array.h"

#include "ArrayImpl.h"

TAVRI_INSTANTIATE_ARRAY(char)
TAVRI_INSTANTIATE_ARRAY(double)
