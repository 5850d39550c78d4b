// kdpl: product-link requests. A request file describes a model as a tree of
// components (source and destination locations, typed parameters, drawings,
// references, replacements) and the output formats asked for; a program that
// registers a handler converts such requests in its job loop.
#pragma once

#include <cstdint>

struct kfuFile;

// Component kinds.
enum { KDPL_COMPONENT = 0, KDPL_DRAWING = 1, KDPL_REFERENCE = 2, KDPL_REPLACE = 3 };
// Component states.
enum { KDPL_STATE_NORMAL = 0, KDPL_STATE_SUPPRESS = 1, KDPL_STATE_DELETE = 2 };
// Parameter types.
enum { KDPL_UNSET = 0, KDPL_BOOL = 1, KDPL_DOUBLE = 2, KDPL_INT = 3, KDPL_STRING = 4 };
// Request actions: bit n of a component's and the request's action bits.
enum {
  KDPL_ACTION_UPLOAD = 0,
  KDPL_ACTION_QXLENS,
  KDPL_ACTION_IGES,
  KDPL_ACTION_VRML,
  KDPL_ACTION_DWG,
  KDPL_ACTION_DXF,
  KDPL_ACTION_STEP,
  KDPL_ACTION_ACIS,
  KDPL_ACTION_MIRQE,
  KDPL_ACTION_CATIA,
  KDPL_ACTION_CATIA_DIRECT,
  KDPL_ACTION_CATIAFACETS,
  KDPL_ACTION_SLA_ASCII,
  KDPL_ACTION_SLA_BINARY,
  KDPL_ACTION_VDA,
  KDPL_ACTION_TIFF,
};

// Monitor topics of the "kdpl" module.
enum : uint32_t {
  KDPL_MONITOR_TREE = 0x1,
  KDPL_MONITOR_VISIT = 0x4,
  KDPL_MONITOR_WALK = 0x8,
};

// Error codes.
enum {
  KDPL_ERROR_BOOLEAN = 12000,
  KDPL_ERROR_NO_TYPE = 12001,
  KDPL_ERROR_TYPE = 12002,
  KDPL_ERROR_MISSING = 12003,
  KDPL_ERROR_PARSE = 12004,
  KDPL_ERROR_CONVERT = 12005,
  KDPL_ERROR_DUMMY = 12006,
  KDPL_ERROR_DEPTH = 12007, // a request nested deeper than KDPL_DEPTH_LIMIT
};

// The deepest nesting of components (and drawings, references and
// replacements) a request may have: a product structure is a few dozen
// levels deep, and the reader recurses per level, so a deeper request
// fails the read instead of exhausting the stack.
enum { KDPL_DEPTH_LIMIT = 256 };

struct kdplComponent;

struct kdplParameter {
  kdplParameter *next;
  kdplComponent *owner;
  char *name;
  char *generatorInfo;
  int type;
  union {
    unsigned char b;
    double d;
    int32_t i;
    char *s; // owned
  } value;
};

struct kdplComponent {
  kdplComponent *next;
  kdplComponent *parent;     // for a replacement node, the node it replaces
  kdplComponent *replace;    // owned, kind KDPL_REPLACE
  kdplComponent *children;   // owned list
  kdplParameter *parameters; // owned, in file order
  int kind;
  uint32_t actions;
  char **ids; // owned texts
  int *idStates;
  int idCount;
  char *source;
  char *destination;
  char *generatorInfo;
};

struct kdplRequest {
  // The job's texts (borrowed): recipe, input path, output name, part, form,
  // workspace, output directory.
  const char *recipe;
  const char *input;
  const char *outputName;
  const char *part;
  const char *form;
  const char *workspace;
  const char *outputDirectory;
  char *generatorInfo;
  uint32_t actionMask;
  kdplComponent *root;
  int results[7];  // filled by the handler
  kfuFile *reader; // open only while the file is read
  kdplComponent *current;
};

// The program's converter of a request: -1 on failure.
typedef int (*kdplHandler)(kdplRequest *request);
// Called with the request (or the user pointer), a component and the user
// data: 1 goes on, anything else stops the walk and is its result.
typedef int (*kdplVisitor)(void *owner, kdplComponent *component, void *userData);

// Registers the library once; a non-null handler replaces the current one
// and the frame then hands requests to kdplFileConvert. The handler in force.
kdplHandler kdplLibraryRegister(kdplHandler handler);
// 1 when a handler is registered and the name ends in ".xml" (any case).
int kdplIsRequestFile(const char *input);
// Reads and converts one request: 0 nothing to write, 1 converted, -1 after
// 12004, 12005 or 12006 (the job is reported failed).
int kdplFileConvert(const char *recipe, const char *input, const char *outputName, const char *part,
                    const char *form, const char *workspace, const char *outputDirectory);

kdplRequest *kdplRequestRead(const char *path);
void kdplRequestFree(kdplRequest *request);
void kdplRequestPrint(kdplRequest *request);

int kdplRequestVisitDstComponents(kdplRequest *request, kdplVisitor visitor, int preOrder,
                                  void *userData);
int kdplRequestVisitSrcComponents(kdplRequest *request, kdplVisitor visitor, int preOrder,
                                  void *userData);
int kdplComponentVisitDstComponents(kdplRequest *request, kdplComponent *component,
                                    kdplVisitor visitor, int preOrder, void *userData);
int kdplComponentVisitSrcComponents(kdplRequest *request, kdplComponent *component,
                                    kdplVisitor visitor, int preOrder, void *userData);
int kdplComponentVisitDrawings(void *user, kdplComponent *component, kdplVisitor visitor,
                               void *userData);
int kdplComponentVisitReferences(void *user, kdplComponent *component, kdplVisitor visitor,
                                 void *userData);
bool kdplComponentHasDrawings(const kdplComponent *component);
bool kdplComponentHasReferences(const kdplComponent *component);

kdplComponent *kdplComponentCreate(void);
int kdplComponentUnlink(kdplComponent *component);
void ikdplComponentAddChild(kdplComponent *parent, kdplComponent *child);
void ikdplComponentAddParameter(kdplComponent *component, kdplParameter *parameter);
// Frees a node with everything below it and unlinks it from its parent.
void ikdplComponentFree(kdplRequest *request, kdplComponent *component);
void ikdplComponentPrint(kdplComponent *component, int indent);
int ikdplComponentVisitComponents(kdplRequest *request, kdplComponent *first, kdplVisitor visitor,
                                  int preOrder, int replace, void *userData);

kdplParameter *kdplParameterCreate(void);
kdplParameter *kdplParameterCopy(const kdplParameter *parameter);
void kdplParameterFree(kdplParameter *parameter);
int kdplParameterUnlink(kdplParameter *parameter);
void kdplParameterPrint(kdplParameter *parameter, int indent);
// 0 when the two have the same type, name and value (doubles within 1e-6).
int kdplParameterCmp(const kdplParameter *a, const kdplParameter *b);

// Names of the tables, for messages and dumps.
const char *kdplComponentKindName(int kind);
const char *kdplComponentStateName(int state);
const char *kdplParameterTypeName(int type);
const char *kdplActionName(int bit);
