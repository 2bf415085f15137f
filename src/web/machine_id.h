// The fields of a request that identify the machine and its system.
#pragma once

#include <QString>

namespace tw::web {

// A stable per-machine identifier in GUID form ("3f2504e0-4f89-41d3-9a0c-0305e82c3301"), derived from
// `machine_id_path` with HMAC-SHA-256 under this application's key, so that the system's own machine id
// never leaves the machine. Empty when the file is missing; throws std::runtime_error when it exists but
// cannot be read or does not hold a machine id.
QString ReadMachineGuid(const QString& machine_id_path = QStringLiteral("/etc/machine-id"));

// "Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)": the distribution's name and
// the kernel's version and architecture.
QString GetOSDescription();

// GetOSDescription from given parts, for the tests: os-release text and uname's release and machine.
QString DescribeOS(const QString& os_release, const QString& kernel_release, const QString& machine);

}  // namespace tw::web
