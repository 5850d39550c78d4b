// Property sections of the structure file: the name/value properties of
// components and instances (attributes, property groups, and where the model
// came from and which adapter converted it), grouped under one reference per
// component and per instance. References are delta-coded against the previous
// one of the section, so components without properties cost nothing.
#include <cstring>
#include <string>

#include "iqxs.h"
#include "kpg_filename.h"

namespace {

bool sameName(const char *a, const char *b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// Begins a reference record; the offset is written only when it is not the
// usual step of one.
int beginRef(kvfQxsWriter *writer, int tag, int position, int previous) {
  uint offset = static_cast<uint>(position - previous);
  uint32_t flags = offset != 1 ? 0x01 : 0;
  uint32_t size = flags ? iqxsVarintSize(offset) : 0;
  if (kvfQxsRecordBegin(writer, tag, 1, flags, size) < 0 ||
      (flags && kvfQxsVarintWrite(writer, KVF_QXS_A_INDEX_OFFSET, offset) < 0) ||
      kvfQxsRecordOpenChildren(writer, tag, 1) < 0)
    return IKVF_FAIL(1, "Failed to write start of component properties to file [%s]\n",
                     writer->path);
  return 1;
}

int endInstanceRef(kvfQxsWriter *writer, const char *message) {
  if (writer->openInstance < 0) return 1;
  if (kvfQxsRecordEnd(writer, KVF_QXS_PROPERTY_INSTANCE_REF, 1) < 0)
    return IKVF_FAIL(1, message, writer->path);
  writer->openInstance = -1;
  return 1;
}

// Ends the open instance and component references, if any.
int endRefs(kvfQxsWriter *writer) {
  const char *message = "Failed to write end of component properties to file [%s]\n";
  if (endInstanceRef(writer, message) <= 0) return 0;
  if (writer->openComponent < 0) return 1;
  if (kvfQxsRecordEnd(writer, KVF_QXS_PROPERTY_COMPONENT_REF, 1) < 0)
    return IKVF_FAIL(1, message, writer->path);
  return 1;
}

int writeProperty(kvfQxsWriter *writer, const char *name, const char *text, uint32_t flags,
                  bool system) {
  std::string shown = iqxsPropertyValue(text);
  const char *value = text ? shown.c_str() : nullptr;
  uint32_t recordFlags = (flags & 0x20) && writer->level >= 4 ? 0x20 : 0;
  uint32_t size =
      kvfQxsStringSize(writer, name, 1) +
      (system ? kvfQxsStringSizeSystem(writer, value, 1) : kvfQxsStringSize(writer, value, 1));
  if (kvfQxsRecordBegin(writer, KVF_QXS_PROPERTY, 0, recordFlags, size) < 0 ||
      kvfQxsStringWrite(writer, KVF_QXS_A_NAME, name, 1) < 0 ||
      (system ? kvfQxsStringWriteSystem(writer, KVF_QXS_A_VALUE, value, 1)
              : kvfQxsStringWrite(writer, KVF_QXS_A_VALUE, value, 1)) < 0 ||
      kvfQxsRecordEnd(writer, KVF_QXS_PROPERTY, 0) < 0)
    return IKVF_FAIL(1, "Failed to write component property to file [%s]\n", writer->path);
  return 1;
}

// A property under the reference of component c (and instance p, or -1).
int writeAt(kvfQxsWriter *writer, int c, int p, const char *name, const char *value, uint32_t flags,
            bool system) {
  if (kvfQxsPropertyRefOpen(writer, c, p) <= 0) return 0;
  return system ? kvfQxsPropertyWriteSystem(writer, name, value)
                : kvfQxsPropertyWrite(writer, name, value, flags);
}

// The properties of an attribute list: named attributes with a value, each as
// its last value. Meeting "Source_file_name" clears *source.
int writeList(kvfQxsWriter *writer, const kpgAttributeList *list, int c, int p,
              bool *source = nullptr) {
  for (int i = 0; list && i < list->count; ++i) {
    const kpgAttribute *attribute = list->attributes[i];
    const char *name = attribute->key ? attribute->key->name : nullptr;
    if (source && sameName(name, "Source_file_name")) *source = false;
    if (!name || !*name || attribute->count < 1) continue;
    if (writeAt(writer, c, p, name, attribute->values[attribute->count - 1], attribute->flags,
                false) <= 0)
      return 0;
  }
  return 1;
}

// The property groups of a node that belong in section N.
int writeGroups(kvfQxsWriter *writer, const kvfAssembly *node, const char *section, int c, int p) {
  if (writer->useAttributeGroups && !section) return 1;
  for (kvfPropertyGroup *group = node->propertyGroups; group; group = group->next)
    if ((!writer->useAttributeGroups || sameName(group->name, section)) &&
        writeList(writer, &group->properties, c, p) <= 0)
      return 0;
  return 1;
}

// The platform the converter ran on, in the viewer's "<cpu>_<os><bits>" form
// ("x86e" being 64-bit x86).
#if defined(__aarch64__)
constexpr const char *PLATFORM = "arm64_linux64";
#else
constexpr const char *PLATFORM = "x86e_linux64";
#endif

// The conversion's own properties on the top component, unless the model
// already names an adapter.
int writeAdapter(kvfQxsWriter *writer, kvfAssembly *a, int c) {
  if (a != writer->output->topComponent || kpgAttributeListFind(&a->attributes, "Adapter_name"))
    return 1;
  const char *build = ikvfFrame().getBuild();
  return writeAt(writer, c, -1, "Adapter_name", kpgProgramGetName(), 0, false) > 0 &&
                 writeAt(writer, c, -1, "Adapter_version", build ? build : "", 0, false) > 0 &&
                 writeAt(writer, c, -1, "Adapter_platform", PLATFORM, 0, false) > 0
             ? 1
             : 0;
}

int writeSource(kvfQxsWriter *writer, const kvfSource *source, int c) {
  // The base of a path that carries a password would be the password itself.
  std::string path = iqxsPropertyValue(source->path);
  if (writeAt(writer, c, -1, "Source_file_name", kpgFileNameGetBase(path.c_str()), 0, true) <= 0)
    return 0;
  if (source->part && writeAt(writer, c, -1, "Source_part_name", source->part, 0, true) <= 0)
    return 0;
  if (source->form && writeAt(writer, c, -1, "Source_form_name", source->form, 0, true) <= 0)
    return 0;
  return 1;
}

// A component's properties of the main section: attributes, adapter, source.
int writeMain(kvfQxsWriter *writer, kvfAssembly *a, int c) {
  const kvfSource *source = a->source;
  bool withSource = source && source->path && *source->path;
  if (writeList(writer, &a->attributes, c, -1, &withSource) <= 0 || writeAdapter(writer, a, c) <= 0)
    return 0;
  return withSource ? writeSource(writer, source, c) : 1;
}

// The properties of the instances among a component's written children.
int writeInstances(kvfQxsWriter *writer, kvfAssembly *a, const char *section, int c) {
  int position = 0;
  for (kvfAssembly *child = a->firstChild; child; child = child->next) {
    if (!iqxsIsWrittenChild(child)) continue;
    int p = position++;
    if (!iqxsIsInstance(child)) continue;
    if (!section && writeList(writer, &child->attributes, c, p) <= 0) return 0;
    if (writeGroups(writer, child, section, c, p) <= 0) return 0;
  }
  return 1;
}

} // namespace

std::string iqxsPropertyValue(const char *value) {
  if (!value || !std::strstr(value, ":passwd:")) return value ? value : "";
  char masked[KVF_NAME_SIZE];
  ikvfFrame().maskPassword(value, masked, sizeof masked);
  return masked;
}

int kvfQxsPropertiesWrite(kvfQxsWriter *writer, int section) {
  const char *name =
      section >= 0 && section < writer->sectionCount ? writer->sections[section].name : nullptr;
  const char *shown = name ? name : "info";
  if (kvfQxsSectionStart(writer) < 0)
    return IKVF_FAIL(1, "Failed to start writing of [%s] %s properties section\n", writer->path,
                     shown);
  if (kvfQxsRecordBegin(writer, KVF_QXS_SECTION_PROPERTIES, 1, 0, 0) < 0 ||
      kvfQxsRecordOpenChildren(writer, KVF_QXS_SECTION_PROPERTIES, 1) < 0)
    return IKVF_FAIL(1, "Failed to write start of [%s] %s properties section\n", writer->path,
                     shown);
  writer->openComponent = writer->openInstance = -1;
  for (kvfAssembly *library = writer->output->libraryFirst; library; library = library->next) {
    int result = kvfQxsComponentPropertiesWrite(writer, library, name);
    if (result <= 0) return result;
  }
  if (endRefs(writer) <= 0) return 0;
  writer->openComponent = -1;
  if (kvfQxsRecordEnd(writer, KVF_QXS_SECTION_PROPERTIES, 1) < 0)
    return IKVF_FAIL(1, "Failed to write end of [%s] %s properties section\n", writer->path, shown);
  ++writer->currentSection;
  return 1;
}

int kvfQxsComponentPropertiesWrite(kvfQxsWriter *writer, kvfAssembly *a, const char *section) {
  bool merged = (a->stateFlags & KVF_ASSEMBLY_CHILDREN_MERGED) != 0;
  for (kvfAssembly *child = a->firstChild; child && !merged; child = child->next) {
    if (iqxsIsInstance(child) || child->keyFrames) continue;
    int result = kvfQxsComponentPropertiesWrite(writer, child, section);
    if (result <= 0) return result;
  }
  if (a->flags & KVF_ASSEMBLY_LIBRARY) return 1;
  int c = static_cast<int>(iqxsIndexOf(a));
  if (!section && writeMain(writer, a, c) <= 0) return 0;
  if (writeGroups(writer, a, section, c, -1) <= 0) return 0;
  return merged ? 1 : writeInstances(writer, a, section, c);
}

int kvfQxsPropertyRefOpen(kvfQxsWriter *writer, int component, int instance) {
  if (component != writer->openComponent) {
    int previous = writer->openComponent;
    if (endRefs(writer) <= 0 ||
        beginRef(writer, KVF_QXS_PROPERTY_COMPONENT_REF, component, previous) <= 0)
      return 0;
    writer->openComponent = component;
    writer->openInstance = -1;
  }
  // A component's own properties come before those of its instances.
  if (instance < 0 || instance == writer->openInstance) return 1;
  int previous = writer->openInstance;
  if (endInstanceRef(writer, "Failed to write end of instance properties to file [%s]\n") <= 0 ||
      beginRef(writer, KVF_QXS_PROPERTY_INSTANCE_REF, instance, previous) <= 0)
    return 0;
  writer->openInstance = instance;
  return 1;
}

int kvfQxsPropertyWrite(kvfQxsWriter *writer, const char *name, const char *value, uint32_t flags) {
  return writeProperty(writer, name, value, flags, false);
}

int kvfQxsPropertyWriteSystem(kvfQxsWriter *writer, const char *name, const char *value) {
  return writeProperty(writer, name, value, 0, true);
}
