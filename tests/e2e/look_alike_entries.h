// Entries whose names match *.LGD but which the program must pass over: names that are no DOS
// short names, and entries that are no regular files. One table for the screen test (each is
// listed in its place with its line) and the headless test (each is left exactly as it was).
#pragma once

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/old_layout.h"

enum class LookAlikeKind { File, Directory, Fifo, Socket, Device, Link };

struct LookAlike {
  std::string name;
  LookAlikeKind kind;
  std::string line;  // what the program prints after the name
};

inline const std::string NotDosName = "  NOT A DOS FILE NAME - SKIPPED";
inline const std::string NotRegularFile = "  NOT A REGULAR FILE - SKIPPED";

inline const std::vector<LookAlike> LookAlikes = {
    {"LONGNAME12.LGD", LookAlikeKind::File, NotDosName},
    {"a b.lgd", LookAlikeKind::File, NotDosName},
    {"x.y.LGD", LookAlikeKind::File, NotDosName},
    {"A+B.Lgd", LookAlikeKind::File, NotDosName},
    {"X.LGD", LookAlikeKind::Directory, NotRegularFile},
    {"Y.LGD", LookAlikeKind::Fifo, NotRegularFile},
    {"S.lgd", LookAlikeKind::Socket, NotRegularFile},
    {"N.LGD", LookAlikeKind::Device, NotRegularFile},
    {"Z.LGD", LookAlikeKind::Link, NotRegularFile},
    // Both at once: the kind is what is said.
    {"LONGLINKNAME.LGD", LookAlikeKind::Link, NotRegularFile},
};

// Whether the entry, once made, holds a file's bytes: a file, or a link to one.
inline bool LookAlikeHoldsData(const LookAlike& entry) {
  return entry.kind == LookAlikeKind::File || entry.kind == LookAlikeKind::Link;
}

inline std::size_t LookAlikesHoldingData() {
  return static_cast<std::size_t>(
      std::count_if(LookAlikes.begin(), LookAlikes.end(), LookAlikeHoldsData));
}

// Makes the entry in the directory. Files, and the files the links point to (outside the
// directory, in linkTargets), hold `bytes`. Returns an empty text, or why this machine cannot
// make it.
inline std::string MakeLookAlike(const std::string& directory, const std::string& linkTargets,
                                 const LookAlike& entry, const std::string& bytes) {
  const std::string path = directory + "/" + entry.name;
  switch (entry.kind) {
    case LookAlikeKind::File:
      WriteFileBytes(path, bytes);
      return "";
    case LookAlikeKind::Directory:
      if (mkdir(path.c_str(), 0755) != 0) return std::strerror(errno);
      WriteFileBytes(path + "/INSIDE.LGD", bytes);
      return "";
    case LookAlikeKind::Fifo:
      return mkfifo(path.c_str(), 0644) == 0 ? "" : std::strerror(errno);
    case LookAlikeKind::Socket: {
      sockaddr_un address{};
      if (path.size() >= sizeof address.sun_path) return "socket path too long";
      const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
      if (sock < 0) return std::strerror(errno);
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, path.c_str());
      const int bound = bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      close(sock);  // the socket's entry stays in the directory
      return bound == 0 ? "" : std::strerror(errno);
    }
    case LookAlikeKind::Device:
      // The null device under another name: harmless if it were ever opened.
      return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0
                 ? ""
                 : std::string("cannot make a device: ") + std::strerror(errno);
    case LookAlikeKind::Link: {
      const std::string target = linkTargets + "/" + entry.name + ".target";
      WriteFileBytes(target, bytes);
      return symlink(target.c_str(), path.c_str()) == 0 ? "" : std::strerror(errno);
    }
  }
  return "unknown kind";
}

// Everything about an entry that the program might change: its kind, inode, mode, size and
// modification time, and its contents (a file's bytes, a link's target and that file's bytes,
// a directory's entries with their bytes).
inline std::string DescribeEntry(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "missing";
  std::string text = "mode " + std::to_string(info.st_mode) + " inode " +
                     std::to_string(info.st_ino) + " size " + std::to_string(info.st_size) +
                     " mtime " + std::to_string(info.st_mtim.tv_sec) + "." +
                     std::to_string(info.st_mtim.tv_nsec);
  if (S_ISREG(info.st_mode)) text += " bytes " + ReadFileBytes(path);
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    const std::string to(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    text += " to " + to + " (" + DescribeEntry(to) + ")";
  }
  if (S_ISDIR(info.st_mode)) {
    for (const std::string& name : DirectoryNames(path)) {
      text += " [" + name + ": " + DescribeEntry(path + "/" + name) + "]";
    }
  }
  return text;
}
