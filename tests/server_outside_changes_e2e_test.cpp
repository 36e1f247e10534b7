// The stand-in server as a process while its files are touched from outside it: what changes only
// their metadata, and what changes their contents.
