// The test-only faults of oci_fault.h on statements: a fault armed for
// the next statement whose text contains a given fragment (one of each
// kind: prepare, execute, bind, define, fetch) or set on one statement
// handle (its next define, every execute and fetch), and what each
// statement call takes of them.
// Elsewhere: the calls that fail with them (stmt.cpp, bind.cpp,
// define.cpp, query.cpp); oci_fault.h's counters of prepares (stmt.cpp)
// and of object instances (objects.cpp).
#include <cctype>
#include <mutex>
#include <string>
#include <utility>

#include "faults.h"
#include "handles.h"
#include "oci_fault.h"

using namespace oci_pg;

namespace oci_pg {
namespace {

// A fault armed for the next statement whose text contains `text`: the
// Oracle error `code` (0: none armed) and how many calls it lets pass
// first (a fetch fault's fetches of its statement; an execute or prepare
// fault's executes or prepares of matching statements). One of each kind,
// until a statement takes it.
struct ArmedTextFault {
  std::mutex mutex;
  std::string text;
  ub4 passes = 0;
  int code = 0;
  std::string placeholder;  // a bind fault's placeholder (empty: any bind)
};

// The call an armed fault fails (the QELOCI*Fault that arms it).
enum class FaultKind { fetch, execute, prepare, bind, define, count };

ArmedTextFault &armed_fault(FaultKind kind) {
  static ArmedTextFault faults[size_t(FaultKind::count)];
  return faults[size_t(kind)];
}

// Arms f for texts containing text (NULL disarms), after passes calls.
void arm_text_fault(ArmedTextFault &f, const char *text, sb4 code, ub4 passes = 0) {
  std::lock_guard<std::mutex> hold(f.mutex);
  f.text = text ? text : "";
  f.code = text ? int(code) : 0;
  f.passes = passes;
  f.placeholder.clear();
}

// The Oracle error an armed fault gives a statement of this text (the
// fault then spent), or 0; a call of a matching text that the fault still
// lets pass counts down.
int take_text_fault(ArmedTextFault &f, const std::string &text) {
  std::lock_guard<std::mutex> hold(f.mutex);
  if (!f.code || text.find(f.text) == std::string::npos) return 0;
  if (f.passes > 0) {
    f.passes--;
    return 0;
  }
  return std::exchange(f.code, 0);
}

}  // namespace

// The Oracle error an armed execute fault gives this statement's execute
// (the fault then spent), or 0.
int take_execute_fault(const OCIStmt *s) {
  return take_text_fault(armed_fault(FaultKind::execute), s->text);
}

// The Oracle error an armed prepare fault gives this statement's text
// (the fault then spent), or 0.
int take_prepare_fault(const OCIStmt *s) {
  return take_text_fault(armed_fault(FaultKind::prepare), s->text);
}

int take_bind_fault(const OCIStmt *s, const std::string &name) {
  ArmedTextFault &f = armed_fault(FaultKind::bind);
  {
    std::lock_guard<std::mutex> hold(f.mutex);
    if (!f.placeholder.empty() && f.placeholder != name) return 0;
  }
  return take_text_fault(f, s->text);
}

int take_define_fault(OCIStmt *s) {
  if (int code = std::exchange(s->define_fault, 0)) return code;
  return take_text_fault(armed_fault(FaultKind::define), s->text);
}

void take_fetch_fault(OCIStmt *s) {
  ArmedTextFault &f = armed_fault(FaultKind::fetch);
  std::lock_guard<std::mutex> hold(f.mutex);
  if (!f.code || s->text.find(f.text) == std::string::npos) return;
  s->fetch_fault = std::exchange(f.code, 0);
  s->fetch_fault_after = f.passes;
}

int fetch_fault_due(OCIStmt *s) {
  if (!s->fetch_fault) return 0;
  if (s->fetch_fault_after > 0) {
    s->fetch_fault_after--;
    return 0;
  }
  return std::exchange(s->fetch_fault, 0);
}

}  // namespace oci_pg

extern "C" {

void QELOCIFetchFault(const char *text, ub4 fetches, sb4 code) {
  ArmedTextFault &f = armed_fault(FaultKind::fetch);
  std::lock_guard<std::mutex> hold(f.mutex);
  f.text = text ? text : "";
  f.passes = fetches;
  f.code = text ? int(code) : 0;
}

void QELOCIExecuteFault(const char *text, sb4 code) {
  arm_text_fault(armed_fault(FaultKind::execute), text, code);
}

void QELOCIExecuteFaultAfter(const char *text, ub4 executes, sb4 code) {
  arm_text_fault(armed_fault(FaultKind::execute), text, code, executes);
}

void QELOCIPrepareFault(const char *text, sb4 code) {
  arm_text_fault(armed_fault(FaultKind::prepare), text, code);
}

void QELOCIPrepareFaultAfter(const char *text, ub4 prepares, sb4 code) {
  arm_text_fault(armed_fault(FaultKind::prepare), text, code, prepares);
}

void QELOCIBindFault(const char *text, sb4 code) {
  arm_text_fault(armed_fault(FaultKind::bind), text, code);
}

void QELOCIBindNameFault(const char *text, const char *placeholder, sb4 code) {
  ArmedTextFault &f = armed_fault(FaultKind::bind);
  arm_text_fault(f, text, code);
  std::string name = placeholder ? placeholder : "";
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  for (char &c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::lock_guard<std::mutex> hold(f.mutex);
  f.placeholder = text ? name : std::string();
}

void QELOCIDefineTextFault(const char *text, sb4 code) {
  arm_text_fault(armed_fault(FaultKind::define), text, code);
}

sword QELOCIDefineFault(OCIStmt *stmtp, sb4 code) {
  OCIStmt *s = live<OCIStmt>(stmtp, OCI_HTYPE_STMT);
  if (!s) return OCI_INVALID_HANDLE;
  s->define_fault = int(code);
  return OCI_SUCCESS;
}

sword QELOCIStmtBreak(OCIStmt *stmtp, sb4 code) {
  OCIStmt *s = live<OCIStmt>(stmtp, OCI_HTYPE_STMT);
  if (!s) return OCI_INVALID_HANDLE;
  s->broken_with = int(code);
  return OCI_SUCCESS;
}

}  // extern "C"
