// JAVA_ARCH: the directory that Java runtimes name after the build target
// under lib ("amd64", "s390x", ...), chosen by the compiler's own target
// macros. The build reads it too (cmake/JavaArch.cmake), so the sample
// installer and the black-box tests agree with GetArch.
#pragma once

#if defined(__x86_64__)
#define JAVA_ARCH "amd64"
#elif defined(__i386__)
#define JAVA_ARCH "i386"
#elif defined(__aarch64__)
#define JAVA_ARCH "aarch64"
#elif defined(__sparc__) && defined(__arch64__)
#define JAVA_ARCH "sparcv9"
#elif defined(__sparc__)
#define JAVA_ARCH "sparc"
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define JAVA_ARCH "ppc64le"
#elif defined(__powerpc64__)
#define JAVA_ARCH "ppc64"
#elif defined(__s390x__)
#define JAVA_ARCH "s390x"
#elif defined(__riscv) && __riscv_xlen == 64
#define JAVA_ARCH "riscv64"
#elif defined(__arm__)
#define JAVA_ARCH "arm"
#else
#error "unknown Java architecture directory for this target"
#endif
