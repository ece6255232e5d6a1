/* Native helpers of the sample installer (pkgformat.Native). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <jni.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>

JNIEXPORT jstring JNICALL Java_pkgformat_Native_platform(JNIEnv* env, jclass cls) {
  struct utsname u;
  char text[2 * sizeof u.sysname + 2];
  (void)cls;
  if (uname(&u) != 0) return NULL;
  snprintf(text, sizeof text, "%s %s", u.sysname, u.machine);
  return (*env)->NewStringUTF(env, text);
}

/* The bytes of the file name: the caller decodes them in the platform's
   file-name encoding, which modified UTF-8 is not. */
JNIEXPORT jbyteArray JNICALL Java_pkgformat_Native_locationBytes(JNIEnv* env, jclass cls) {
  Dl_info info;
  jbyteArray bytes;
  jsize len;
  (void)cls;
  if (!dladdr((void*)Java_pkgformat_Native_locationBytes, &info) || !info.dli_fname) return NULL;
  len = (jsize)strlen(info.dli_fname);
  bytes = (*env)->NewByteArray(env, len);
  if (bytes) (*env)->SetByteArrayRegion(env, bytes, 0, len, (const jbyte*)info.dli_fname);
  return bytes;
}

JNIEXPORT jint JNICALL Java_pkgformat_Native_setMode(JNIEnv* env, jclass cls, jbyteArray path,
                                                      jint mode) {
  jbyte* bytes;
  int err = 0;
  (void)cls;
  bytes = (*env)->GetByteArrayElements(env, path, NULL);
  if (!bytes) return ENOMEM;
  if (chmod((const char*)bytes, (mode_t)mode) != 0) err = errno;
  (*env)->ReleaseByteArrayElements(env, path, bytes, JNI_ABORT);
  return err;
}
