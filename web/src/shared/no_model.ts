// What the onboarding and the settings window tell a user who has no speech model yet, and where
// a model file can be put by hand (the folder the program loads models from).
import { app_data_dir, join_path } from "../bridge";

export const NO_MODEL_NOTICE =
  "Dictation won't work until a speech model is there. Download one, or put its file into the models folder.";

export const model_file_name = (name: string): string => `ggml-${name}.bin`;

/** The models folder in the data folder. */
export async function models_folder(): Promise<string> {
  return join_path(await app_data_dir(), "models");
}
