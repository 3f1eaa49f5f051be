/* (unit under construction) */
#include "ymap_frame.h"
