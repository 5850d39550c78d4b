// TEMPORARY: declarations of kpg services not yet published.
#pragma once
char *kpgFileNameCorrect(const char *name);
void kpgFileNameSplit(const char *path, char **directory, char **base, char **extension);
char *kpgDirectoryGetRoot(void);
