// The dataset components of this process while the stand-in server in another is killed and
// started again: a transaction that was in progress, the client sessions a loss leaves behind,
// and a session freed while what it owns is open.
