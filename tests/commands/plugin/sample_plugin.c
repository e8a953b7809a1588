/* A plug-in for the tests: what it does is chosen by its parameter. */
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef int32_t (*progress_fn)(int32_t position, const char* text);

static int32_t answer(const char* text, char* buffer) {
  if (buffer) strcpy(buffer, text);
  return (int32_t)strlen(text);
}

/* Writes a pid to the file QOV_TEST_PLUGIN_PID_FILE names. */
static void note_pid_of(pid_t pid) {
  const char* note = getenv("QOV_TEST_PLUGIN_PID_FILE");
  FILE* file = note ? fopen(note, "w") : NULL;
  if (file) {
    fprintf(file, "%d", (int)pid);
    fclose(file);
  }
}

static void note_pid(void) { note_pid_of(getpid()); }

int32_t RunTimeExecute(intptr_t owner, const char* variables, const char* parameter,
                       progress_fn progress, int32_t* data, char* buffer) {
  (void)owner;
  static char text[4096];
  if (!buffer && *data != 0) return -1; /* the first call finds the cell empty */
  if (strcmp(parameter, "keep") == 0) {
    /* The second call finds what the first one left in the cell. */
    if (!buffer) *data = 41;
    snprintf(text, sizeof text, "CELL,%d", (int)*data);
    return answer(text, buffer);
  }
  if (strcmp(parameter, "echo") == 0) {
    if (!buffer && !progress(50, "half way")) return -1;
    snprintf(text, sizeof text, "%s,ADDED,yes", variables);
    return answer(text, buffer);
  }
  if (strcmp(parameter, "stop") == 0) {
    int reports = 0;
    if (!buffer) {
      while (reports < 1000 && progress(reports, "step")) ++reports;
    }
    return answer("STOPPED,yes", buffer);
  }
  if (strcmp(parameter, "zero") == 0) return answer("", buffer);
  if (strcmp(parameter, "fail") == 0) return -1;
  if (strcmp(parameter, "negative") == 0) return -5;
  if (strcmp(parameter, "crash") == 0) raise(SIGSEGV);
  if (strcmp(parameter, "abort") == 0) abort();
  if (strcmp(parameter, "fpe") == 0) raise(SIGFPE);
  if (strcmp(parameter, "exit") == 0) exit(3);
  if (strcmp(parameter, "hang") == 0) {
    for (;;) pause();
  }
  if (strcmp(parameter, "hang-noting") == 0) {
    /* Its pid where the test says, so that the test can watch the process that hangs. */
    note_pid();
    for (;;) pause();
  }
  if (strcmp(parameter, "hang-with-child-noting") == 0) {
    /* The child's pid where the test says: the plug-in's child, which the test watches. */
    if (fork() == 0) note_pid();
    for (;;) pause();
  }
  if (strcmp(parameter, "hang-with-child") == 0) {
    fork(); /* both hold what the plug-in holds, and both hang */
    for (;;) pause();
  }
  if (strcmp(parameter, "answer-leaving-child") == 0) {
    /* A child in a session of its own that keeps what the plug-in holds (its pipes) and
       outlives it; its pid where the test says, so that the test can end it. */
    if (!buffer) {
      const pid_t child = fork();
      if (child == 0) {
        setsid();
        for (;;) pause();
      }
      note_pid_of(child);
    }
    return answer("DONE,yes", buffer);
  }
  if (strncmp(parameter, "sleep:", 6) == 0) {
    /* Works for that many seconds without a report, then answers. */
    if (!buffer) sleep((unsigned)atoi(parameter + 6));
    return answer("SLEPT,yes", buffer);
  }
  if (strcmp(parameter, "spin") == 0) {
    for (volatile unsigned long n = 0;; ++n) {
    }
  }
  if (strcmp(parameter, "crash-second") == 0 && buffer) abort();
  return answer("UNCHANGED,no", buffer);
}
