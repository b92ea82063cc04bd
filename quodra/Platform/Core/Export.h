// Symbols are hidden unless marked: what carries QD_EXPORT is the library's public surface.
#pragma once

#define QD_EXPORT __attribute__((visibility("default")))
