// The text dump of a request: its generator info, then the model's tree,
// node by node with their ids, actions, locations, parameters, children and
// replacement, each level indented two more spaces.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "ikdpl.h"
#include "kpg.h"

namespace {

// One line of the dump: "%*c" with a space pads w columns (at least one).
void line(std::string &out, int indent, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

void line(std::string &out, int indent, const char *format, ...) {
  // The pad is at least one column: indents 0 and 1 both give one space, 4 gives four.
  out.append(indent > 1 ? static_cast<size_t>(indent) : 1u, ' ');
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  out += text;
}

void nodeHeader(const kdplComponent *node, int w, std::string &out) {
  if (node->generatorInfo) line(out, w, "GeneratorInfo : %s\n", node->generatorInfo);
  if (node->idCount > 0) {
    line(out, w, "ID List       :");
    // The ids go straight to out, so a long list is not bound by the fixed buffer in line.
    // idStates runs parallel to ids, and the two lists print in the same order.
    for (int i = 0; i < node->idCount; i++) out += std::string(" ") + node->ids[i];
    out += "\n";
    line(out, w, "ID State      :");
    for (int i = 0; i < node->idCount; i++)
      out += std::string(" ") + kdplComponentStateName(node->idStates[i]);
    out += "\n";
  }
  if (node->actions) {
    line(out, w, "Action list   :");
    // Bit n stands for KDPL_ACTION value n: actions 0x44 has bits 2 and 6 set and prints
    // kdplActionName(2), then kdplActionName(6).
    for (int bit = 0; bit < 32; bit++)
      if (node->actions & (1u << bit)) out += std::string(" ") + kdplActionName(bit);
    out += "\n";
  }
  if (node->source) line(out, w, "Source        : %s\n", node->source);
  if (node->destination) line(out, w, "Destination   : %s\n", node->destination);
  for (const kdplParameter *p = node->parameters; p; p = p->next) ikdplParameterText(p, w, out);
}

} // namespace

void ikdplParameterText(const kdplParameter *p, int w, std::string &out) {
  line(out, w, "Parameter {\n");
  int inner = w + 2;
  if (p->name) line(out, inner, "Name          : %s\n", p->name);
  if (p->generatorInfo) line(out, inner, "GeneratorInfo : %s\n", p->generatorInfo);
  line(out, inner, "Type          : %s\n", kdplParameterTypeName(p->type));
  // The type says which union member holds the value; reading another one would be meaningless. An
  // unset type prints no value line.
  switch (p->type) {
    case KDPL_BOOL:
      line(out, inner, "Value         : %s\n", p->value.b ? "true" : "false");
      break;
    case KDPL_STRING:
      line(out, inner, "Value         : %s\n", p->value.s ? p->value.s : "");
      break;
    case KDPL_DOUBLE:
      line(out, inner, "Value         : %g\n", p->value.d);
      break;
    case KDPL_INT:
      line(out, inner, "Value         : %d\n", static_cast<int>(p->value.i));
      break;
    default:
      break;
  }
  line(out, w, "}\n");
}

// The dump keeps a stack of its own: each child and the replacement are an
// opening line, the node's dump two columns further in, and a closing brace.
void ikdplComponentText(const kdplComponent *component, int indent, std::string &out) {
  enum Kind { OPEN, BODY, CLOSE };
  struct Step {
    Kind kind;
    const kdplComponent *node;
    int indent;
    const char *title;
  };
  // The starting node gets a BODY step alone, so its title and braces are left to the caller, as
  // ikdplRequestText does with "Model {".
  std::vector<Step> steps{{BODY, component, indent, nullptr}};
  // The last step pushed is the first popped, so CLOSE goes in first and OPEN last. Whatever BODY
  // pushes for deeper nodes lands above CLOSE and is printed before the brace.
  auto group = [&steps](const kdplComponent *node, int w, const char *title) {
    steps.push_back({CLOSE, node, w, nullptr});
    steps.push_back({BODY, node, w + 2, nullptr});
    steps.push_back({OPEN, node, w, title});
  };
  while (!steps.empty()) {
    // Taken by value: the pushes below may reallocate the vector, and a reference into it would
    // dangle.
    Step step = steps.back();
    steps.pop_back();
    if (step.kind == OPEN) {
      line(out, step.indent, "%s {\n", step.title);
      continue;
    }
    if (step.kind == CLOSE) {
      line(out, step.indent, "}\n");
      continue;
    }
    nodeHeader(step.node, step.indent, out);
    // Pushed in reverse: the replacement comes out after the children.
    if (step.node->replace) group(step.node->replace, step.indent, "Replace");
    // The siblings are linked forwards, so they are collected first and pushed from the last to
    // the first. With children A and B, B is pushed, then A, and A comes out with its whole
    // subtree before B.
    std::vector<const kdplComponent *> children;
    for (const kdplComponent *c = step.node->children; c; c = c->next) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      group(*it, step.indent, kdplComponentKindName((*it)->kind));
  }
}

std::string ikdplRequestText(const kdplRequest *request) {
  // The outer braces are appended directly because line pads by at least one column. The root's
  // contents start at 4, two inside the "Model {" at 2.
  std::string out = "XML File {\n";
  if (request->generatorInfo) line(out, 2, "GeneratorInfo : %s\n", request->generatorInfo);
  line(out, 2, "Model {\n");
  if (request->root) ikdplComponentText(request->root, 4, out);
  line(out, 2, "}\n");
  out += "}\n";
  return out;
}

void ikdplComponentPrint(kdplComponent *component, int indent) {
  if (!component) return;
  std::string out;
  ikdplComponentText(component, indent, out);
  kpgPrintString(out.c_str());
}

void kdplParameterPrint(kdplParameter *parameter, int indent) {
  if (!parameter) return;
  std::string out;
  ikdplParameterText(parameter, indent, out);
  kpgPrintString(out.c_str());
}

void kdplRequestPrint(kdplRequest *request) {
  if (!request) return;
  kpgPrintString(ikdplRequestText(request).c_str());
}
