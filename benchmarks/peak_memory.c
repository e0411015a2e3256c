/* peak-memory RESULT COMMAND [ARG...]: runs COMMAND with this process's standard input and output,
   writes the peak resident memory of COMMAND in kilobytes into the file RESULT and exits with
   COMMAND's status (128 + the signal when one ended it).

   A command started straight from the bench would be charged for the bench: a child made by
   vfork, as Python's subprocess makes it, takes its parent's peak into its own at exec. This
   program is small and forks for real, so COMMAND starts from well under a megabyte. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: peak-memory RESULT COMMAND [ARG...]\n", stderr);
    return 125;
  }
  pid_t child = fork();
  if (child < 0) {
    perror("peak-memory: fork");
    return 125;
  }
  if (child == 0) {
    execv(argv[2], argv + 2);
    perror("peak-memory: exec");
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) {
    perror("peak-memory: wait");
    return 125;
  }
  FILE* result = fopen(argv[1], "w");
  if (result == NULL || fprintf(result, "%ld\n", usage.ru_maxrss) < 0 || fclose(result) != 0) {
    perror("peak-memory: result");
    return 125;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
