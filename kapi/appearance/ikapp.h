// Internals of the appearance library shared by its sources: the list
// operations over the four lists of a file and the byte rule of comparisons.
#pragma once

#include <cstdint>
#include <tuple>

#include "kapp.h"

// The first and last pointers of the file list that holds records of this type.
inline auto ikappEnds(kappFile *file, const kappMaterial *) {
  return std::tie(file->materialFirst, file->materialLast);
}
inline auto ikappEnds(kappFile *file, const kappTextureLookup *) {
  return std::tie(file->lookupFirst, file->lookupLast);
}
inline auto ikappEnds(kappFile *file, const kappTexture *) {
  return std::tie(file->textureFirst, file->textureLast);
}
inline auto ikappEnds(kappFile *file, const kappAppearance *) {
  return std::tie(file->appearanceFirst, file->appearanceLast);
}

// Takes the record out of its file's list (nothing when it is in none).
template <typename T>
void ikappUnlink(T *record) {
  kappFile *file = record->owner;
  if (!file) return;
  auto [first, last] = ikappEnds(file, record);
  T *previous = nullptr;
  for (T *r = first; r; previous = r, r = r->next) {
    if (r != record) continue;
    (previous ? previous->next : first) = r->next;
    if (last == r) last = previous;
    break;
  }
  record->next = nullptr;
  record->owner = nullptr;
}

template <typename T>
void ikappAppend(kappFile *file, T *record) {
  ikappUnlink(record);
  auto [first, last] = ikappEnds(file, record);
  record->next = nullptr;
  record->owner = file;
  (last ? last->next : first) = record;
  last = record;
}

// Copies the content of a record over another, keeping the target's list
// links; the caller puts its own copies of the texts in afterwards.
template <typename T>
void ikappAssignContent(T *target, const T *source) {
  T *next = target->next;
  kappFile *owner = target->owner;
  *target = *source;
  target->next = next;
  target->owner = owner;
}

// The integer part of a value taken modulo 256; 0 for values that have none.
inline uint8_t ikappByte(double value) {
  if (!(value > -9.2e18 && value < 9.2e18)) return 0;
  return static_cast<uint8_t>(static_cast<int64_t>(value));
}

inline uint8_t ikappColourByte(float channel) { return ikappByte(channel * 255.0 + 0.5); }
inline uint8_t ikappShininessByte(float shininess) { return ikappByte(shininess * 2.0 + 0.5); }
inline uint8_t ikappOpacityByte(float opacity) { return ikappByte(opacity * 255.0 + 0.5); }
