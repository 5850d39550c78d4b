// Viewables in the structure file: one record per document of a component
// (thumbnails, ECAD sources, drawings with their sheets, and the plain form of
// every other kind), each after its additional files, then the language
// records of the viewables that carry language information.
#include "iqxs.h"

namespace {

// The record tag of each viewable kind (none for kind 0 and unknown kinds).
int viewableTag(int kind) {
  static const int tags[] = {
      -1,
      KVF_QXS_DRAWING_SOURCE,
      KVF_QXS_DOCUMENT_SOURCE,
      KVF_QXS_IMAGE_SOURCE,
      KVF_QXS_DATA_SOURCE,
      KVF_QXS_OLE_SOURCE,
      KVF_QXS_ECAD_SOURCE,
      KVF_QXS_ILLUSTRATION_SOURCE,
      KVF_QXS_MODEL_THUMBNAIL,
      KVF_QXS_ILLUSTRATION3D_SOURCE,
      KVF_QXS_ILLUSTRATIONSCHEMATIC,
  };
  // The length comes from the table itself, so a new kind needs only a new entry at the position
  // of its number. With the present 11 entries, kinds 1 to 10 have a tag, and 11 or a negative
  // kind gives -1.
  return kind >= 0 && kind < static_cast<int>(sizeof tags / sizeof *tags) ? tags[kind] : -1;
}

// How a viewable is written; the viewer version decides for drawings, ECAD
// sources and schematics.
enum class Form { NONE, THUMBNAIL, ECAD, DRAWING, PLAIN };

// The order of the tests matters. At version 910 or below, drawings and ECAD sources fall through
// to the plain form, which uses the same record tag but leaves out sheets and ECAD type; from 911
// on they get their own form. A schematic has no such fallback: at 1499 it is dropped, at 1500 it
// is written plain.
Form formOf(int qxLens, const kvfViewable *v) {
  if (viewableTag(v->kind) < 0) return Form::NONE;
  if (v->kind == KVF_VIEWABLE_THUMBNAIL) return Form::THUMBNAIL;
  if (qxLens > 910 && v->kind == KVF_VIEWABLE_ECAD) return Form::ECAD;
  if (qxLens > 910 && v->kind == KVF_VIEWABLE_DRAWING) return Form::DRAWING;
  if (v->kind == KVF_VIEWABLE_SCHEMATIC && qxLens < 1500) return Form::NONE;
  return Form::PLAIN;
}

// Fits only strings that are later written with kvfQxsStringWriteSystem and a last argument of 0.
// Text written with kvfQxsStringWrite is sized by iqxsInlineSize instead.
uint32_t systemSize(kvfQxsWriter *writer, const char *text) {
  return kvfQxsStringSizeSystem(writer, text, 0);
}

// ---- additional files ------------------------------------------------------------------

int writeAdditionalFile(kvfQxsWriter *writer, const kvfAdditionalFile *f) {
  // The file name has no flag and must be present; kvfQxsAdditionalFilesWrite skips entries
  // without one.
  uint32_t flags = 0, size = systemSize(writer, f->fileName);
  if (f->relativePath) flags |= 0x01, size += systemSize(writer, f->relativePath);
  if (f->alternativeName) flags |= 0x02, size += systemSize(writer, f->alternativeName);
  if (kvfQxsRecordBegin(writer, KVF_QXS_ADDITIONAL_FILE, 0, flags, size) < 0 ||
      kvfQxsStringWriteSystem(writer, KVF_QXS_A_FILE_NAME, f->fileName, 0) < 0 ||
      ((flags & 0x01) &&
       kvfQxsStringWriteSystem(writer, KVF_QXS_A_RELATIVE_PATH, f->relativePath, 0) < 0) ||
      ((flags & 0x02) &&
       kvfQxsStringWriteSystem(writer, KVF_QXS_A_ALTERNATIVE_NAME, f->alternativeName, 0) < 0))
    return -1;
  return kvfQxsRecordEnd(writer, KVF_QXS_ADDITIONAL_FILE, 0);
}

// ---- viewable records --------------------------------------------------------------------

// The attributes shared by the ECAD, drawing and plain forms: file name, then
// name and type.
uint32_t headFlags(kvfQxsWriter *writer, const kvfViewable *v, uint32_t *size) {
  // Sets *size rather than adding to it, so callers pass an uninitialised variable and add their
  // own attributes afterwards. Bits 0x01 and 0x02 are taken here; the callers' own bits start at
  // 0x04.
  uint32_t flags = 0;
  *size = systemSize(writer, v->fileName);
  if (v->name) flags |= 0x01, *size += iqxsInlineSize(writer, v->name);
  if (v->type) flags |= 0x02, *size += iqxsVarintSize(v->type);
  return flags;
}

// Writes what headFlags counted, in the same order. It looks only at bits 0x01 and 0x02, so
// callers can pass their full flags word.
int writeHead(kvfQxsWriter *writer, const kvfViewable *v, uint32_t flags) {
  if (kvfQxsStringWriteSystem(writer, KVF_QXS_A_FILE_NAME, v->fileName, 0) < 0 ||
      ((flags & 0x01) && kvfQxsStringWrite(writer, KVF_QXS_A_NAME, v->name, 0) < 0) ||
      ((flags & 0x02) && kvfQxsVarintWrite(writer, KVF_QXS_A_TYPE, v->type) < 0))
    return -1;
  return 0;
}

int writeThumbnail(kvfQxsWriter *writer, const kvfViewable *v) {
  uint32_t flags = 0, size = systemSize(writer, v->fileName);
  // Index 0 is left out, so a thumbnail without the attribute is the one with index 0.
  if (v->index) flags |= 0x01, size += iqxsVarintSize(v->index);
  if (kvfQxsRecordBegin(writer, KVF_QXS_MODEL_THUMBNAIL, 0, flags, size) < 0 ||
      kvfQxsStringWriteSystem(writer, KVF_QXS_A_FILE_NAME, v->fileName, 0) < 0 ||
      ((flags & 0x01) && kvfQxsVarintWrite(writer, KVF_QXS_A_INDEX, v->index) < 0))
    return -1;
  return kvfQxsRecordEnd(writer, KVF_QXS_MODEL_THUMBNAIL, 0);
}

int writeEcad(kvfQxsWriter *writer, const kvfViewable *v) {
  uint32_t size;
  uint32_t flags = headFlags(writer, v, &size);
  uint8_t ecadType = kvfViewableGetEcadType(v);
  // Type 0 is not written. The value is read once and kept, so the size and the attribute come
  // from the same number.
  if (ecadType) flags |= 0x04, size += iqxsVarintSize(ecadType);
  if (kvfQxsRecordBegin(writer, KVF_QXS_ECAD_SOURCE, 0, flags, size) < 0 ||
      writeHead(writer, v, flags) < 0 ||
      ((flags & 0x04) && kvfQxsVarintWrite(writer, KVF_QXS_A_ECAD_TYPE, ecadType) < 0))
    return -1;
  return kvfQxsRecordEnd(writer, KVF_QXS_ECAD_SOURCE, 0);
}

int writePlain(kvfQxsWriter *writer, const kvfViewable *v) {
  // Is a real tag here, since formOf answers NONE for kinds that have none. The same tag has to be
  // used to end the record.
  int tag = viewableTag(v->kind);
  uint32_t size;
  uint32_t flags = headFlags(writer, v, &size);
  if (v->thumbnail) flags |= 0x04, size += iqxsInlineSize(writer, v->thumbnail);
  if (v->originalName) flags |= 0x08, size += iqxsInlineSize(writer, v->originalName);
  if (kvfQxsRecordBegin(writer, tag, 0, flags, size) < 0 || writeHead(writer, v, flags) < 0 ||
      ((flags & 0x04) && kvfQxsStringWrite(writer, KVF_QXS_A_THUMBNAIL, v->thumbnail, 0) < 0) ||
      ((flags & 0x08) &&
       kvfQxsStringWrite(writer, KVF_QXS_A_ORIGINAL_NAME, v->originalName, 0) < 0))
    return -1;
  return kvfQxsRecordEnd(writer, tag, 0);
}

// Record writers: 0, or -1 when the handle failed. A drawing reports its own
// sheet failures and answers SHEET_FAILED for them.
constexpr int SHEET_FAILED = -2;

int writeDrawing(kvfQxsWriter *writer, kvfViewable *v) {
  uint32_t size;
  uint32_t flags = headFlags(writer, v, &size);
  if (kvfViewableGetContinuesFromPrevious(v)) flags |= 0x04;
  if (kvfViewableGetContinuesInNext(v)) flags |= 0x08;
  kvfDrawingSheet *sheets = kvfViewableGetDrawingSheets(v);
  // A drawing without sheets is written as a record without children. The same value goes to the
  // begin, open and end calls.
  int children = sheets != nullptr;
  if (kvfQxsRecordBegin(writer, KVF_QXS_DRAWING_SOURCE, children, flags, size) < 0 ||
      writeHead(writer, v, flags) < 0 ||
      kvfQxsRecordOpenChildren(writer, KVF_QXS_DRAWING_SOURCE, children) < 0)
    return -1;
  // Sheets are children of the drawing record, so they come after its attributes and before its
  // end. The first one that fails leaves the drawing unfinished.
  for (kvfDrawingSheet *sheet = sheets; sheet; sheet = sheet->next)
    if (kvfQxsDrawingSheetWrite(writer, sheet) <= 0) return SHEET_FAILED;
  return kvfQxsRecordEnd(writer, KVF_QXS_DRAWING_SOURCE, children);
}

// One viewable after its additional files: 1, or 0 after a reported failure.
int writeViewable(kvfQxsWriter *writer, kvfAssembly *component, kvfViewable *v, Form form) {
  // An additional file that cannot be written is reported; the viewable is
  // written all the same.
  if (writer->level >= 8 && v->additionalFiles &&
      kvfQxsAdditionalFilesWrite(writer, v->additionalFiles) <= 0)
    IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART,
              "Failed to write component [%s] additional files info\n", ikvfShow(component->name));
  // Starts as success, so a form that writes nothing counts as written.
  int result = 0;
  switch (form) {
    case Form::THUMBNAIL:
      result = writeThumbnail(writer, v);
      break;
    case Form::ECAD:
      result = writeEcad(writer, v);
      break;
    case Form::DRAWING:
      result = writeDrawing(writer, v);
      break;
    case Form::PLAIN:
      result = writePlain(writer, v);
      break;
    case Form::NONE:
      break;
  }
  // The sheet has reported its own failure already; a second message for the viewable would only
  // repeat it.
  if (result == SHEET_FAILED) return 0;
  if (result < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART, "Failed to write component [%s] viewable\n",
                     ikvfShow(component->name));
  return 1;
}

} // namespace

// The list is one record with a child for each named file. An empty list, or one whose entries all
// lack a file name, still gives an opened and closed record. Unlike the locator list, it stops at
// the first entry that fails.
int kvfQxsAdditionalFilesWrite(kvfQxsWriter *writer, kvfAdditionalFile *list) {
  if (kvfQxsRecordBegin(writer, KVF_QXS_ADDITIONAL_FILES, 1, 0, 0) < 0 ||
      kvfQxsRecordOpenChildren(writer, KVF_QXS_ADDITIONAL_FILES, 1) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART, "Failed to write additional file [%s]\n",
                     ikvfShow(list ? list->fileName : nullptr));
  // The loop variable is separate from list because the message for a failed end names the first
  // file, which may be null and so goes through ikvfShow.
  for (const kvfAdditionalFile *f = list; f; f = f->next) {
    if (!f->fileName) continue;
    if (writeAdditionalFile(writer, f) < 0)
      return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART, "Failed to write additional file [%s]\n",
                       f->fileName);
  }
  if (kvfQxsRecordEnd(writer, KVF_QXS_ADDITIONAL_FILES, 1) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART, "Failed to write additional file [%s]\n",
                     ikvfShow(list ? list->fileName : nullptr));
  return 1;
}

int kvfQxsDrawingSheetWrite(kvfQxsWriter *writer, kvfDrawingSheet *sheet) {
  uint32_t flags = 0, size = 0;
  if (sheet->paperSize) {
    flags |= 0x01, size += iqxsVarintSize(sheet->paperSize);
    // Only paper size 1 carries its own measurements: the unit and two floats, 8 bytes. Any other
    // non-zero value is written as the number alone, and 0 leaves out the whole group. Width and
    // height have no flag of their own; they hang on this value both here and in the write below.
    if (sheet->paperSize == 1) size += iqxsVarintSize(sheet->lengthUnit) + 8;
  }
  if (sheet->orientation) flags |= 0x02, size += iqxsVarintSize(sheet->orientation);
  if (sheet->name) flags |= 0x04, size += iqxsInlineSize(writer, sheet->name);
  if (kvfQxsRecordBegin(writer, KVF_QXS_DRAWING_SHEET, 0, flags, size) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART, "Failed to write drawing sheet\n");
  if (flags & 0x01) {
    float paper[2] = {sheet->width, sheet->height};
    if (kvfQxsVarintWrite(writer, KVF_QXS_A_PAPER_TYPE, sheet->paperSize) < 0 ||
        (sheet->paperSize == 1 &&
         (kvfQxsVarintWrite(writer, KVF_QXS_A_PAPER_UNIT, sheet->lengthUnit) < 0 ||
          kvfQxsFloatsWrite(writer, KVF_QXS_A_PAPER_SIZE, 2, paper) < 0)))
      return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART, "Failed to write drawing sheet size\n");
  }
  // The orientation goes out under the general type tag; 0 is left out.
  if ((flags & 0x02) && kvfQxsVarintWrite(writer, KVF_QXS_A_TYPE, sheet->orientation) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART, "Failed to write drawing sheet Orientation\n");
  if ((flags & 0x04) && kvfQxsStringWrite(writer, KVF_QXS_A_NAME, sheet->name, 0) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART, "Failed to write drawing sheet Name\n");
  if (kvfQxsRecordEnd(writer, KVF_QXS_DRAWING_SHEET, 0) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART, "Failed to write drawing sheet End Token\n");
  return 1;
}

// Writes one flat record with seven strings: the viewable's file, then language code, XLIFF file
// and publish name, first for the viewable and then for the source it was translated from. All
// seven are written every time, with an empty string for each one missing, so a viewable without a
// source still has a full record.
int kvfQxsViewableLanguagesWrite(kvfQxsWriter *writer, kvfViewable *v) {
  const kvfLanguageInfo *info = v->languageInfo;
  const kvfLanguageInfo *source = info ? info->source : nullptr;
  // Runs in parallel with tags below: the position alone pairs a text with its tag, so an entry
  // added to one needs its partner in the other, and the count in the write loop has to follow.
  const char *texts[] = {
      v->fileName,
      info ? info->languageCode : nullptr,
      info ? info->xliffFile : nullptr,
      info ? info->publishName : nullptr,
      source ? source->languageCode : nullptr,
      source ? source->xliffFile : nullptr,
      source ? source->publishName : nullptr,
  };
  static const int tags[] = {KVF_QXS_A_FILE_SOURCE,         KVF_QXS_A_LANGUAGE_CODE,
                             KVF_QXS_A_LANGUAGE_XLIFF_FILE, KVF_QXS_A_PUBLISH_NAME,
                             KVF_QXS_A_SRC_LANGUAGE_CODE,   KVF_QXS_A_SRC_LANGUAGE_XLIFF_FILE,
                             KVF_QXS_A_SRC_PUBLISH_NAME};
  uint32_t size = 0;
  // The empty string put in for a null must be the same here as in the write loop, because an
  // empty text is counted in the size too.
  for (const char *text : texts) size += systemSize(writer, text ? text : "");
  bool ok = kvfQxsRecordBegin(writer, KVF_QXS_IMAGE_ILLUSTRATION_LANGUAGES, 0, 0x08, size) == 0;
  for (int i = 0; ok && i < 7; ++i)
    ok = kvfQxsStringWriteSystem(writer, tags[i], texts[i] ? texts[i] : "", 0) == 0;
  if (ok && kvfQxsRecordEnd(writer, KVF_QXS_IMAGE_ILLUSTRATION_LANGUAGES, 0) == 0) return 1;
  // A failure is reported twice: first by the viewable's name, then by its file name, the second
  // message also giving the result.
  IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART, "Failed to write lang info for viewable[%s]\n",
            ikvfShow(v->name));
  return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART, "Failed to write viewable [%s] lang info\n",
                   ikvfShow(v->fileName));
}

// Goes over the list twice, so that all the language records follow all the viewables instead of
// being mixed in with them. The first failure in either pass ends the component.
int iqxsViewablesWrite(kvfQxsWriter *writer, kvfAssembly *component) {
  // With no viewer version set, the largest int is used, so the output is treated as meant for the
  // newest viewer and every version test in formOf passes.
  int qxLens = ikvfInt(writer->output, "outputQxLens", 2147483647);
  for (kvfViewable *v = component->viewables; v; v = v->next) {
    // Each form writes the file name without a test, so viewables that have none are dropped here.
    if (!v->fileName) continue;
    Form form = formOf(qxLens, v);
    if (form != Form::NONE && writeViewable(writer, component, v, form) <= 0) return 0;
  }
  // Language records need level 8, as additional files do. Below it, leaving them out is not a
  // failure.
  if (writer->level < 8) return 1;
  for (kvfViewable *v = component->viewables; v; v = v->next)
    if (v->fileName && v->languageInfo && kvfQxsViewableLanguagesWrite(writer, v) <= 0) return 0;
  return 1;
}
