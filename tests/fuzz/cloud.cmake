# The cloud account's, the push log's and the key exchange's replies.
# (account)

# (pushlog)
