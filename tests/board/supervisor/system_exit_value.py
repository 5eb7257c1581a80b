# SystemExit with a text prints the text and ends the run.
import sys
print("exiting")
sys.exit("goodbye")
